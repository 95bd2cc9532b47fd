#include "engine/raw_copy.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(Q_OS_LINUX)
#include <sys/sendfile.h>
#endif

namespace {

QByteArray NativePath(const QString& path)
{
    return QFile::encodeName(path);
}

int OpenRetrying(const QByteArray& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The files are opened with O_NONBLOCK so that open() never waits for the other end
// of a named pipe; once an item is known to be a regular file the flag goes again.
bool MakeBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

} // namespace

RawFile::~RawFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

RawFile::RawFile(RawFile&& other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

RawFile& RawFile::operator=(RawFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

RawFile RawFile::OpenForReading(const QString& path)
{
    if (path.isEmpty())
        return RawFile();
    RawFile file(OpenRetrying(NativePath(path), O_RDONLY | O_NONBLOCK));
    struct stat st;
    if (file.IsOpen() && (::fstat(file.m_fd, &st) != 0 || !S_ISREG(st.st_mode) || !MakeBlocking(file.m_fd)))
        return RawFile();
#if defined(POSIX_FADV_SEQUENTIAL)
    // Read front to back once: a larger read-ahead, as cat and split ask for.
    if (file.IsOpen())
        ::posix_fadvise(file.m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return file;
}

RawFile RawFile::CreateForWriting(const QString& path, const std::vector<FileIdentity>& inputs)
{
    if (path.isEmpty())
        return RawFile();
    // Opened without O_TRUNC first: the file is emptied only once it is known not to
    // be one of the inputs (a link or hard link to the source would otherwise be
    // truncated before a byte was read).
    RawFile file(OpenRetrying(NativePath(path), O_WRONLY | O_CREAT | O_NONBLOCK, 0666));
    if (!file.IsOpen())
        return RawFile();
    struct stat st;
    if (::fstat(file.m_fd, &st) != 0 || !S_ISREG(st.st_mode) || !MakeBlocking(file.m_fd))
        return RawFile();
    const FileIdentity identity = file.Identity();
    if (std::find(inputs.begin(), inputs.end(), identity) != inputs.end())
        return RawFile();
    // Only a file with content is emptied: ext4 takes a truncation to zero for a file
    // being replaced and then writes all its data out on close, which would make
    // every new file cost a full flush.
    if (st.st_size != 0 && ::ftruncate(file.m_fd, 0) != 0)
        return RawFile();
    return file;
}

FileIdentity RawFile::Identity() const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return {};
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

qint64 RawFile::Length() const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return st.st_size;
}

bool RawFile::ExtendTo(qint64 length)
{
    const qint64 current = Length();
    if (current < 0)
        return false;
    return current >= length || ::ftruncate(m_fd, length) == 0;
}

bool RawFile::SyncData()
{
    if (m_fd < 0)
        return false;
#if defined(Q_OS_DARWIN)
    return ::fsync(m_fd) == 0;
#else
    int rc;
    do {
        rc = ::fdatasync(m_fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
#endif
}

bool RawFile::Close()
{
    if (m_fd < 0)
        return false;
    const int fd = m_fd;
    m_fd = -1;
    // After close() fails with EINTR the descriptor is gone on Linux; do not retry.
    return ::close(fd) == 0;
}

ByteCopier::ByteCopier(qint64 bufferSize)
    : m_bufferSize(std::max<qint64>(bufferSize, 1))
#if defined(Q_OS_LINUX)
    , m_method(Method::CopyFileRange)
#else
    , m_method(Method::ReadWrite)
#endif
{ }

ByteCopier::~ByteCopier() = default;

bool ByteCopier::Copy(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count)
{
    const qint64 end = inOffset + count;
    qint64 pos = inOffset;
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
    FileIdentity input;
    if (m_seekData) {
        struct stat st;
        if (::fstat(in, &st) != 0)
            return false;
        input = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
    }
#endif
    while (pos < end) {
        qint64 dataStart = pos;
        qint64 dataEnd = end;
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
        if (m_seekData && input == m_extentOf && pos >= m_extentStart && pos < m_extentEnd) {
            dataEnd = std::min(m_extentEnd, end);
        } else if (m_seekData) {
            const off_t data = ::lseek(in, pos, SEEK_DATA);
            if (data < 0 && errno == ENXIO) {
                // No data from pos on: the rest of the file is a hole, or the file
                // ends before pos. The second case is a short read.
                struct stat st;
                if (::fstat(in, &st) != 0 || st.st_size < end)
                    return false;
                return true; // the range is all hole: nothing to write
            }
            if (data < 0) {
                m_seekData = false; // this filesystem cannot tell; copy everything
            } else {
                dataStart = std::min<qint64>(data, end);
                if (dataStart < end) {
                    const off_t hole = ::lseek(in, dataStart, SEEK_HOLE);
                    if (hole >= 0) {
                        dataEnd = std::min<qint64>(hole, end);
                        m_extentOf = input;
                        m_extentStart = data;
                        m_extentEnd = hole;
                    }
                }
            }
        }
#endif
        // [pos, dataStart) is a hole: the output gets a hole there by not writing it.
        if (dataStart < dataEnd
            && !CopyData(in, dataStart, out, outOffset + (dataStart - inOffset), dataEnd - dataStart))
            return false;
        pos = std::max(dataEnd, dataStart);
    }
    return true;
}

bool ByteCopier::CopyData(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count)
{
    while (count > 0) {
#if defined(Q_OS_LINUX)
        if (m_method == Method::CopyFileRange) {
            loff_t inPos = inOffset;
            loff_t outPos = outOffset;
            const ssize_t n = ::copy_file_range(in, &inPos, out, &outPos, static_cast<size_t>(count), 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                    || errno == EBADF || errno == EPERM || errno == ETXTBSY) {
                    m_method = Method::SendFile;
                    continue;
                }
                return false;
            }
            if (n == 0) {
                m_method = Method::ReadWrite; // tells a real end of input from a quirk
                continue;
            }
            inOffset += n;
            outOffset += n;
            count -= n;
            continue;
        }
        if (m_method == Method::SendFile) {
            if (::lseek(out, outOffset, SEEK_SET) < 0) {
                m_method = Method::ReadWrite;
                continue;
            }
            off_t inPos = inOffset;
            // sendfile moves at most about 2 GiB per call.
            const size_t chunk = static_cast<size_t>(std::min<qint64>(count, 0x40000000));
            const ssize_t n = ::sendfile(out, in, &inPos, chunk);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                    m_method = Method::ReadWrite;
                    continue;
                }
                return false;
            }
            if (n == 0) {
                m_method = Method::ReadWrite;
                continue;
            }
            inOffset += n;
            outOffset += n;
            count -= n;
            continue;
        }
#endif
        return CopyByReadWrite(in, inOffset, out, outOffset, count);
    }
    return true;
}

bool ByteCopier::CopyByReadWrite(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count)
{
    if (!m_buffer)
        m_buffer = std::make_unique<char[]>(static_cast<size_t>(m_bufferSize));
    while (count > 0) {
        const size_t want = static_cast<size_t>(std::min(count, m_bufferSize));
        const ssize_t got = ::pread(in, m_buffer.get(), want, inOffset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return false; // the input ended early
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put
                = ::pwrite(out, m_buffer.get() + done, static_cast<size_t>(got - done), outOffset + done);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (put == 0)
                return false;
            done += put;
        }
        inOffset += got;
        outOffset += got;
        count -= got;
    }
    return true;
}
