#pragma once

// Small file helpers for the tests, working on raw bytes: reproducible contents,
// whole-file and ranged reads and writes, sparse files, sizes and identities.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TestFiles {

// Reproducible bytes that do not repeat with any small period, so a piece written at
// the wrong offset never compares equal by accident.
inline QByteArray Pattern(qint64 size, quint32 seed = 1)
{
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(generator.generate() & 0xFF);
    return bytes;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.flush();
}

inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The bytes at [offset, offset + count) of a file, read with pread so that files
// larger than a QByteArray can be sampled.
inline QByteArray ReadAt(const QString& path, qint64 offset, qint64 count)
{
    QByteArray bytes(static_cast<qsizetype>(count), '\0');
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    qint64 done = 0;
    while (done < count) {
        const ssize_t got
            = ::pread(fd, bytes.data() + done, static_cast<size_t>(count - done), offset + done);
        if (got <= 0)
            break;
        done += got;
    }
    ::close(fd);
    bytes.truncate(static_cast<qsizetype>(done));
    return bytes;
}

inline bool WriteAt(const QString& path, qint64 offset, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok
        = ::pwrite(fd, bytes.constData(), static_cast<size_t>(bytes.size()), offset) == bytes.size();
    return ::close(fd) == 0 && ok;
}

// A file of `length` bytes that holds no data at all: one hole.
inline bool MakeSparse(const QString& path, qint64 length)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate(fd, length) == 0;
    return ::close(fd) == 0 && ok;
}

inline bool Truncate(const QString& path, qint64 length)
{
    return ::truncate(QFile::encodeName(path).constData(), length) == 0;
}

inline qint64 Size(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_size : -1;
}

// The disk space a file takes (allocated blocks), as opposed to its length.
inline qint64 DiskBytes(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

inline bool SameFile(const QString& a, const QString& b)
{
    struct stat sa;
    struct stat sb;
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0
        && ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

// The names in a folder, sorted, without "." and "..".
inline QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace TestFiles
