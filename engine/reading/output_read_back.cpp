/*
 * Checks pieces copied into a redirected output by hashing the bytes read back through a second
 * descriptor, one async task per piece, while the caller copies on. Settle waits on the oldest
 * checks first and reports the first mismatch, and CutBackTo waits for every open check before it
 * closes the second descriptor and truncates the output.
 */
#include "engine/reading/output_read_back.h"

#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OutputReadBack::OutputReadBack(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    struct stat output;
    // Refuses an append-mode descriptor, or one not standing at its file's end: a file of 100
    // bytes at position 40 leaves the object closed.
    if (flags < 0 || (flags & O_APPEND) || at < 0 || ::fstat(fd, &output) != 0 || output.st_size != at)
        return;
    m_readBack = RawFile::ReadBackOf(fd);
    m_fd = fd;
    m_origin = at;
}

void OutputReadBack::Check(
    int n, qint64 at, qint64 bytes, const QByteArray& expected, const std::function<bool()>& stop)
{
    const int fd = m_readBack.Descriptor();
    m_unsettled.push_back(
        {n, at, expected, std::async(std::launch::async, [fd, at, bytes, stop] {
             Sha256 sum;
             if (!ReadRange(
                     fd, at, bytes, [&](const char* data, qint64 count) { sum.Add(data, count); }, stop))
                 return QByteArray();
             return sum.HexAndReset();
         })});
}

std::optional<OutputReadBack::Failed> OutputReadBack::Settle(size_t atMost)
{
    while (m_unsettled.size() > atMost) {
        Unsettled& oldest = m_unsettled.front();
        // get() blocks until that task ends; the empty hash of a failed read or a stop differs
        // from the expected one.
        if (oldest.hex.get() != oldest.expected)
            return Failed {oldest.n, oldest.at};
        m_unsettled.pop_front();
    }
    return std::nullopt;
}

bool OutputReadBack::CutBackTo(qint64 at)
{
    Drop();
    return ::ftruncate(m_fd, at) == 0 && ::lseek(m_fd, at, SEEK_SET) == at;
}

void OutputReadBack::Drop()
{
    // The checking threads read through m_readBack: they end before it closes.
    for (Unsettled& open : m_unsettled) {
        if (open.hex.valid())
            open.hex.wait();
    }
    m_unsettled.clear();
    m_readBack = RawFile();
}
