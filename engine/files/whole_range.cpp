#include "engine/files/whole_range.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The chunk ReadRange reads, and a hash worker hashes, at a time.
constexpr qint64 kChunk = qint64 {1024} * 1024;

} // namespace

bool WriteAllAt(int fd, qint64 offset, const void* data, qint64 length)
{
    const auto* bytes = static_cast<const char*>(data);
    for (qint64 done = 0; done < length;) {
        const ssize_t put = ::pwrite(fd, bytes + done, static_cast<size_t>(length - done), offset + done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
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

bool ReadRange(int fd, qint64 offset, qint64 count, const std::function<void(const char*, qint64)>& sink)
{
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer = std::make_unique<char[]>(static_cast<size_t>(kChunk));
    static const std::unique_ptr<char[]> zeros(
        new char[static_cast<size_t>(kChunk)]()); // holes read as zeros
    const qint64 end = offset + count;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < end)
        return false; // the bytes are not all there: no zeros stand in for them
    while (offset < end) {
        // A hole is hashed from zeros in memory instead of being read.
        qint64 dataAt = offset;
#if defined(SEEK_DATA)
        const off_t found = ::lseek(fd, offset, SEEK_DATA);
        if (found >= 0)
            dataAt = std::min<qint64>(found, end);
        else if (errno == ENXIO)
            dataAt = end; // nothing but hole from here on
#endif
        for (; offset < dataAt; offset += std::min(dataAt - offset, kChunk))
            sink(zeros.get(), std::min(dataAt - offset, kChunk));
        if (offset >= end)
            break;
        qint64 holeAt = end;
#if defined(SEEK_HOLE)
        const off_t hole = ::lseek(fd, offset, SEEK_HOLE);
        if (hole >= 0)
            holeAt = std::min<qint64>(std::max<qint64>(hole, offset + 1), end);
#endif
        while (offset < holeAt) {
            const ssize_t got
                = ::pread(fd, buffer.get(), static_cast<size_t>(std::min(holeAt - offset, kChunk)), offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            sink(buffer.get(), got);
            offset += got;
        }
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
