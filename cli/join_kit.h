#pragma once

// The self-join kit: two small scripts written beside the pieces, for a recipient who
// has nothing installed. NAME.join.sh (any POSIX shell) and NAME.join.cmd (Windows)
// join the pieces in number order into a new file of their own with a short name,
// refuse to overwrite an existing NAME, check the join's SHA-256 and only then give it
// NAME (a damaged join is removed), and say plainly whether the check passed.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct KitSet {
    QString name; // the joined file's name, in the pieces' folder
    QStringList pieces; // the pieces' file names, in number order
    QByteArray sha256; // the whole file's SHA-256, 64 lowercase hex digits
    // Each piece's SHA-256 when the checksum file has them (empty: not checked one
    // by one), and the recovery pieces beside the set, by name.
    QList<QByteArray> pieceSha256;
    QStringList recovery;
};

// The scripts' bytes. The shell kit has LF line ends; the Windows kit CRLF, UTF-8.
QByteArray ShellKit(const KitSet& set);
QByteArray WindowsKit(const KitSet& set);

// Whether a name can go into the kit's scripts safely: not with a control character
// (a line feed would end a line of the script), a double quote (cmd.exe's quotes) or
// bytes that are not UTF-8 (a Windows name is UTF-16: it cannot hold them); and the
// refusal's words when it cannot.
bool KitCanName(const QString& name);
QString KitCannotName();

// Writes both beside the pieces (the folder holding `base`); false when either
// cannot be written, or a name cannot go into them safely.
bool WriteKit(const QString& base, const KitSet& set);
