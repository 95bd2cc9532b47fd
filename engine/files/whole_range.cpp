#include "engine/files/whole_range.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The chunk ReadRange reads, and a hash worker hashes, at a time.
constexpr qint64 kChunk = qint64 {1024} * 1024;

} // namespace

namespace {

// Hands all of [data, data + length) to `put` (which writes from where it is told and
// returns what the system call did) until it is all written; false on any error.
template<typename Put> bool PutAll(const void* data, qint64 length, Put put)
{
    const auto* bytes = static_cast<const char*>(data);
    for (qint64 done = 0; done < length;) {
        const ssize_t wrote = put(bytes + done, length - done, done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

} // namespace

bool WriteAllAt(int fd, qint64 offset, const void* data, qint64 length)
{
    return PutAll(data, length, [fd, offset](const char* from, qint64 count, qint64 done) {
        return ::pwrite(fd, from, static_cast<size_t>(count), offset + done);
    });
}

bool WriteAllAtUnlessZeros(int fd, qint64 offset, const void* data, qint64 length)
{
    const auto* bytes = static_cast<const char*>(data);
    if (std::all_of(bytes, bytes + length, [](char c) { return c == 0; }))
        return true;
    return WriteAllAt(fd, offset, data, length);
}

bool WriteAllOn(int fd, const void* data, qint64 length)
{
    return PutAll(data, length, [fd](const char* from, qint64 count, qint64) {
        return ::write(fd, from, static_cast<size_t>(count));
    });
}

qint64 ReadAllAt(int fd, qint64 offset, void* buffer, qint64 length)
{
    auto* bytes = static_cast<char*>(buffer);
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, bytes + done, static_cast<size_t>(length - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

namespace {

using Sink = std::function<void(const char*, qint64)>;

// [from, to) of a file, which is all data, through the thread's buffer.
bool ReadData(int fd, qint64 from, qint64 to, const Sink& sink, const std::function<bool()>& stop)
{
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer = std::make_unique<char[]>(static_cast<size_t>(kChunk));
    while (from < to) {
        if (stop && stop())
            return false;
        const ssize_t got = ::pread(fd, buffer.get(), static_cast<size_t>(std::min(to - from, kChunk)), from);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        sink(buffer.get(), got);
        from += got;
    }
    return true;
}

// [from, to) of a hole, as zeros from memory instead of being read.
bool ZerosFor(qint64 from, qint64 to, const Sink& sink, const std::function<bool()>& stop)
{
    static const std::unique_ptr<char[]> zeros(new char[static_cast<size_t>(kChunk)]());
    for (; from < to; from += std::min(to - from, kChunk)) {
        if (stop && stop())
            return false;
        sink(zeros.get(), std::min(to - from, kChunk));
    }
    return true;
}

} // namespace

bool ReadRange(int fd, qint64 offset, qint64 count, const std::function<void(const char*, qint64)>& sink,
    const std::function<bool()>& stop)
{
    const qint64 end = offset + count;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < end)
        return false; // the bytes are not all there: no zeros stand in for them
    while (offset < end) {
        qint64 dataAt = offset;
#if defined(SEEK_DATA)
        const off_t found = ::lseek(fd, offset, SEEK_DATA);
        if (found >= 0)
            dataAt = std::min<qint64>(found, end);
        else if (errno == ENXIO)
            dataAt = end; // nothing but hole from here on
#endif
        if (!ZerosFor(offset, dataAt, sink, stop))
            return false;
        offset = dataAt;
        if (offset >= end)
            break;
        qint64 holeAt = end;
#if defined(SEEK_HOLE)
        const off_t hole = ::lseek(fd, offset, SEEK_HOLE);
        if (hole >= 0)
            holeAt = std::min<qint64>(std::max<qint64>(hole, offset + 1), end);
#endif
        if (!ReadData(fd, offset, holeAt, sink, stop))
            return false;
        offset = holeAt;
    }
    return true;
}

bool ReadZeroPadded(int fd, qint64 offset, std::uint8_t* buffer, qint64 length)
{
    const qint64 got = ReadAllAt(fd, offset, buffer, length);
    if (got < 0)
        return false;
    std::fill(buffer + got, buffer + length, std::uint8_t {0});
    return true;
}

bool FileSizeLimited()
{
    struct rlimit limit;
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

bool IsDiskFull(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}
