#include "engine/files/byte_copier.h"

#include "engine/files/engine_log.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(Q_OS_LINUX)
#include <sys/sendfile.h>
#endif

namespace {

// A paced copy aims at kernel calls of about this long, within these sizes.
constexpr qint64 kSliceTargetMs = 20;
constexpr qint64 kFirstSlice = qint64 {1024} * 1024;
constexpr qint64 kSmallestSlice = qint64 {64} * 1024;
constexpr qint64 kLargestSlice = qint64 {8} * 1024 * 1024;

} // namespace

ByteCopier::ByteCopier(qint64 bufferSize)
    : m_bufferSize(std::max<qint64>(bufferSize, 1))
#if defined(Q_OS_LINUX)
    , m_method(Method::CopyFileRange)
#else
    , m_method(Method::ReadWrite)
#endif
    , m_slice(kFirstSlice)
{ }

ByteCopier::~ByteCopier() = default;

ByteCopier::Range ByteCopier::NextDataRange(int in, const FileIdentity& input, qint64 pos, qint64 end)
{
    Range range {Range::Data, pos, end};
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
    if (!m_seekData)
        return range;
    if (input == m_extentOf && pos >= m_extentStart && pos < m_extentEnd) {
        range.end = std::min(m_extentEnd, end);
        return range;
    }
    const off_t data = ::lseek(in, pos, SEEK_DATA);
    if (data < 0 && errno == ENXIO) {
        // No data from pos on: the rest of the file is a hole, or the file ends
        // before pos. The second case is a short read.
        struct stat st;
        if (::fstat(in, &st) != 0 || st.st_size < end) {
            qCWarning(lcEngine) << "the input ended before" << end << "bytes";
            range.kind = Range::Failed;
        } else {
            range.kind = Range::RestIsHole;
        }
        return range;
    }
    if (data < 0) {
        m_seekData = false; // this filesystem cannot tell; copy everything
        return range;
    }
    range.start = std::min<qint64>(data, end);
    if (range.start < end) {
        const off_t hole = ::lseek(in, range.start, SEEK_HOLE);
        if (hole >= 0) {
            range.end = std::min<qint64>(hole, end);
            m_extentOf = input;
            m_extentStart = data;
            m_extentEnd = hole;
        }
    }
#else
    Q_UNUSED(in);
    Q_UNUSED(input);
#endif
    return range;
}

bool ByteCopier::Copy(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count)
{
    m_moved = 0;
    const qint64 end = inOffset + count;
    FileIdentity input;
    if (m_seekData) {
        struct stat st;
        if (::fstat(in, &st) != 0) {
            const int error = m_lastError = errno;
            qCWarning(lcEngine) << "cannot examine the input:" << strerror(error);
            return false;
        }
        input = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
    }
    qint64 pos = inOffset;
    while (pos < end) {
        const Range range = NextDataRange(in, input, pos, end);
        if (range.kind == Range::Failed)
            return false;
        if (range.kind == Range::RestIsHole)
            return true; // nothing left to write: the output keeps a hole there
        // [pos, range.start) is a hole: the output gets one there by not writing it.
        if (range.start < range.end
            && !CopyData(in, range.start, out, outOffset + (range.start - inOffset), range.end - range.start))
            return false;
        pos = std::max(range.end, range.start);
    }
    return true;
}

bool ByteCopier::CopyData(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count)
{
    Transfer transfer {in, inOffset, out, outOffset, count};
    QElapsedTimer clock;
    while (transfer.count > 0) {
        // Paced, the range goes in slices; otherwise whole.
        Transfer slice = transfer;
        if (m_pace)
            slice.count = std::min(transfer.count, m_slice);
        const qint64 asked = slice.count;
        clock.start();
        Step step = Step::Failed;
        switch (m_method) {
        case Method::CopyFileRange: step = CopyByKernel(slice); break;
        case Method::SendFile: step = CopyBySendFile(slice); break;
        case Method::ReadWrite: step = CopyByReadWrite(slice); break;
        }
        if (step == Step::Failed)
            return false;
        const qint64 moved = asked - slice.count;
        transfer.Advance(moved);
        m_moved += moved;
        if (step == Step::TryNext)
            m_method = m_method == Method::CopyFileRange ? Method::SendFile : Method::ReadWrite;
        if (!m_pace)
            continue;
        // Shrinks at once when a call was slow, grows by a quarter at most when it was quick:
        // a burst from the read-ahead must not make the next call a long one.
        const qint64 elapsed = std::max<qint64>(clock.elapsed(), 1);
        if (moved > 0) {
            const qint64 fitting = moved * kSliceTargetMs / elapsed;
            m_slice = std::clamp(std::min(fitting, m_slice + m_slice / 4), kSmallestSlice, kLargestSlice);
        }
        if (transfer.count > 0 && !m_pace()) {
            m_interrupted = true;
            return false;
        }
    }
    return true;
}

ByteCopier::Step ByteCopier::CopyByKernel(Transfer& t)
{
#if defined(Q_OS_LINUX)
    while (t.count > 0) {
        loff_t inPos = t.inOffset;
        loff_t outPos = t.outOffset;
        const ssize_t n = ::copy_file_range(t.in, &inPos, t.out, &outPos, static_cast<size_t>(t.count), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // These say the kernel cannot copy between these two files here (other
            // file systems, special files, old kernels): sendfile may still.
            const int error = errno;
            if (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF
                || error == EPERM || error == ETXTBSY)
                return Step::TryNext;
            m_lastError = error;
            qCWarning(lcEngine) << "copy_file_range failed:" << strerror(error);
            return Step::Failed;
        }
        if (n == 0)
            return Step::TryNext; // a quirk or the real end of the input: read/write tells
        t.Advance(n);
    }
    return Step::Done;
#else
    Q_UNUSED(t);
    return Step::TryNext;
#endif
}

ByteCopier::Step ByteCopier::CopyBySendFile(Transfer& t)
{
#if defined(Q_OS_LINUX)
    // sendfile writes at the output's file position, so that position is set first;
    // an output that cannot seek goes to read/write.
    if (::lseek(t.out, t.outOffset, SEEK_SET) < 0)
        return Step::TryNext;
    while (t.count > 0) {
        off_t inPos = t.inOffset;
        // sendfile moves at most about 2 GiB per call.
        const size_t chunk = static_cast<size_t>(std::min<qint64>(t.count, 0x40000000));
        const ssize_t n = ::sendfile(t.out, t.in, &inPos, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
                return Step::TryNext;
            m_lastError = error;
            qCWarning(lcEngine) << "sendfile failed:" << strerror(error);
            return Step::Failed;
        }
        if (n == 0)
            return Step::TryNext;
        t.Advance(n);
    }
    return Step::Done;
#else
    Q_UNUSED(t);
    return Step::TryNext;
#endif
}

ByteCopier::Step ByteCopier::CopyByReadWrite(Transfer& t)
{
    if (!m_buffer)
        m_buffer = std::make_unique<char[]>(static_cast<size_t>(m_bufferSize));
    while (t.count > 0) {
        const size_t want = static_cast<size_t>(std::min(t.count, m_bufferSize));
        const ssize_t got = ::pread(t.in, m_buffer.get(), want, t.inOffset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = m_lastError = errno;
            qCWarning(lcEngine) << "read failed:" << strerror(error);
            return Step::Failed;
        }
        if (got == 0) {
            qCWarning(lcEngine) << "the input ended" << t.count << "bytes early";
            return Step::Failed;
        }
        if (!WriteBuffer(t, got))
            return Step::Failed;
        t.Advance(got);
    }
    return Step::Done;
}

bool ByteCopier::WriteBuffer(const Transfer& t, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        const ssize_t put
            = ::pwrite(t.out, m_buffer.get() + done, static_cast<size_t>(count - done), t.outOffset + done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            const int error = m_lastError = put < 0 ? errno : ENOSPC;
            qCWarning(lcEngine) << "write failed:" << (put < 0 ? strerror(error) : "nothing written");
            return false;
        }
        done += put;
    }
    return true;
}
