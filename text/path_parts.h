#pragma once

// The parts of a path text: its folder, whether it can name an item, the separator.

#include <QChar>
#include <QString>

// Whether the folder part of a path keeps its trailing separator ("/a/b/" or "/a/b").
enum class FolderSeparator { Keep, Drop };

// The folder part of a path text: trimmed; one trailing separator removed; then cut
// just after the last separator, which is dropped too when asked.
// A text without a separator comes back as it is. The root folder stays the root
// ("/movie.mov" gives "/" either way) rather than becoming the empty text.
QString GetFolderName(const QString& pathText, FolderSeparator separator);

// True when a path text can name an item at all: only a non-empty absolute path does.
// A relative text would depend on the folder the program was started in (":name" is
// relative too, though Qt takes it for one of its resources). A text
// holding U+FFFD names nothing: that is what a name that was not valid UTF-8 becomes
// where it came in through Qt (a file dialog, a dropped URL) rather than through
// PathFromNative(), and it would lead to another file (one really named with U+FFFD),
// or to none, instead of the one the user chose.
bool IsPathReference(const QString& text);
// A path reference to an existing item (a link is followed).
bool PathNamesItem(const QString& text);
// A path reference to an existing folder.
bool PathNamesFolder(const QString& text);
// A path reference to an existing item that is not a folder.
bool PathNamesFile(const QString& text);
// A path reference to a regular file (not a folder, pipe or device).
bool PathNamesRegularFile(const QString& text);
// The length of the regular file a path reference names; 0 for anything else.
qint64 FileLength(const QString& text);

// The platform's separator between the names of a path ("/" on Linux and macOS).
QChar PathSeparator();
