#pragma once

// Where a join into a stream writes in a test. Into a pipe: a descriptor the join can
// neither read back nor cut (a file opened for appending stands in for it), so each
// piece is read into memory and checked before its bytes are sent. Into a file:
// standard output redirected into a file that already holds a line
// (`{ echo head; sundra-cli join … --stdout; } >out`), which the join reads back to
// check what landed there, and cuts short when a piece failed.

#include "support/test_files.h"

#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QString>

namespace StreamOutput {

enum class Into { Pipe, File };
inline constexpr Into kBoth[] = {Into::Pipe, Into::File};
inline const QByteArray kHead = QByteArrayLiteral("head\n");

inline QString Name(Into into)
{
    return into == Into::Pipe ? QStringLiteral("pipe") : QStringLiteral("file");
}

// Opens `path` for a join to write into, as `into` says; false when it cannot.
inline bool Open(QFile& out, const QString& path, Into into)
{
    out.setFileName(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (into == Into::Pipe) {
        out.close();
        return out.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    return out.write(kHead) == kHead.size() && out.flush();
}

// What the join wrote into `path` (the line before it taken off; a file without it
// reads as nothing).
inline QByteArray Sent(const QString& path, Into into)
{
    const QByteArray bytes = TestFiles::ReadFile(path);
    if (into == Into::Pipe)
        return bytes;
    return bytes.startsWith(kHead) ? bytes.mid(kHead.size())
                                   : QByteArrayLiteral("(the line before it is gone)");
}

} // namespace StreamOutput

Q_DECLARE_METATYPE(StreamOutput::Into)
