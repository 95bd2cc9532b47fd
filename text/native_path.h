#pragma once

// File names as the file system holds them: bytes. A name is shown and handled as
// text, so every byte sequence needs a text that gives the same bytes back. Valid
// UTF-8 reads as itself; a byte that is not part of valid UTF-8 reads as the lone
// surrogate U+DC00 + byte (U+DC80 … U+DCFF), which no valid text holds, and is written
// back as that byte. So "caf\xe9.bin" (a name written in Latin-1) can be split, joined
// and named in messages, and its pieces are "caf\xe9.bin.001", byte for byte.
//
// Every path that reaches the file system goes through NativePath(), and every name
// read from it (a folder's entries, the program's arguments, a checksum file's lines)
// through PathFromNative(); QFile::encodeName() would turn the surrogates into "?".

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

QByteArray NativePath(const QString& path);
QString PathFromNative(const QByteArray& bytes);

// Whether a name's bytes are valid UTF-8 (holds no byte read as a surrogate).
bool IsUtf8Name(const QString& name);

// The program's arguments as file names: argv after QCoreApplication took its own.
QStringList NativeArguments(int argc, char** argv);

// Whether a path names its item wherever the program was started: Qt also takes
// ":name" for absolute (one of its resources), which to the file system is relative.
bool IsAbsolutePath(const QString& path);
// The folder the program was started in, and a path taken against it when relative,
// with "." and ".." resolved as QDir::cleanPath does.
QString CurrentFolder();
QString AbsolutePath(const QString& path);

// A file: URL for a path and back, byte for byte (QUrl::fromLocalFile() and
// toLocalFile() would turn what is not UTF-8 into U+FFFD). PathOfFileUrl() gives the
// empty text for a URL that names no local file.
QUrl FileUrl(const QString& path);
QString PathOfFileUrl(const QUrl& url);

// A text for the terminal: what NativePath() gives, so that a name the terminal
// shows for `ls` shows the same here.
QByteArray TerminalText(const QString& text);
