#pragma once

// Small file helpers for the tests, working on raw bytes: reproducible contents,
// whole-file and ranged reads and writes, sparse files, sizes and identities.

#include "text/native_path.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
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

// By the path's bytes, as the program goes (a name that is not UTF-8 too).
inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file;
    const int fd = ::open(NativePath(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    return file.write(bytes) == bytes.size() && file.flush();
}

inline QByteArray ReadFile(const QString& path)
{
    QFile file;
    const int fd = ::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return QByteArray();
    }
    return file.readAll();
}

// The bytes at [offset, offset + count) of a file, read with pread so that files
// larger than a QByteArray can be sampled.
inline QByteArray ReadAt(const QString& path, qint64 offset, qint64 count)
{
    QByteArray bytes(static_cast<qsizetype>(count), '\0');
    const int fd = ::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC);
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
    const int fd = ::open(NativePath(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok
        = ::pwrite(fd, bytes.constData(), static_cast<size_t>(bytes.size()), offset) == bytes.size();
    return ::close(fd) == 0 && ok;
}

// A file of `length` bytes that holds no data at all: one hole.
inline bool MakeSparse(const QString& path, qint64 length)
{
    const int fd = ::open(NativePath(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate(fd, length) == 0;
    return ::close(fd) == 0 && ok;
}

inline bool Truncate(const QString& path, qint64 length)
{
    return ::truncate(NativePath(path).constData(), length) == 0;
}

inline qint64 Size(const QString& path)
{
    struct stat st;
    return ::lstat(NativePath(path).constData(), &st) == 0 ? st.st_size : -1;
}

// The disk space a file takes (allocated blocks), as opposed to its length.
inline qint64 DiskBytes(const QString& path)
{
    struct stat st;
    return ::stat(NativePath(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

inline bool SameFile(const QString& a, const QString& b)
{
    struct stat sa;
    struct stat sb;
    return ::stat(NativePath(a).constData(), &sa) == 0 && ::stat(NativePath(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The names in a folder, sorted, without "." and "..".
inline QStringList Names(const QString& folder)
{
    // readdir, not QDir: QDir leaves out a name that is not UTF-8.
    QStringList names;
    if (DIR* dir = ::opendir(NativePath(folder).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(PathFromNative(name));
        }
        ::closedir(dir);
    }
    names.sort();
    return names;
}

// Empties a folder by the bytes of its names when it goes out of scope: QTemporaryDir
// cannot remove a name that is not UTF-8. Declared after the folder's owner.
class EmptiedByBytes {
public:
    explicit EmptiedByBytes(QString folder)
        : m_folder(std::move(folder))
    { }
    ~EmptiedByBytes()
    {
        ::nftw(
            NativePath(m_folder).constData(),
            [](const char* path, const struct stat*, int, FTW* at) {
                return at->level > 0 ? ::remove(path) : 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }
    EmptiedByBytes(const EmptiedByBytes&) = delete;
    EmptiedByBytes& operator=(const EmptiedByBytes&) = delete;

private:
    QString m_folder;
};

} // namespace TestFiles
