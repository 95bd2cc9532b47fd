#include "engine/hash_workers.h"

#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// How far the copy may run ahead of the slowest worker. The bytes are read again from
// the page cache, so this much must stay cached; a few loads keep both sides busy.
constexpr qint64 kMaxAhead = qint64 {192} * 1024 * 1024;
// The chunk a worker reads and hashes at a time.
constexpr qint64 kChunk = qint64 {1024} * 1024;

} // namespace

HashWorkers::HashWorkers(int count)
    : m_workers(static_cast<size_t>(count))
{
    for (Worker& worker : m_workers)
        worker.thread = std::thread([this, &worker] { Run(worker); });
}

HashWorkers::~HashWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        for (Worker& worker : m_workers)
            worker.queue.clear();
    }
    m_work.notify_all();
    for (Worker& worker : m_workers)
        worker.thread.join();
}

void HashWorkers::Post(int worker, qint64 bytes, std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workers[static_cast<size_t>(worker)].queue.push_back({bytes, std::move(task)});
        m_queued += bytes;
    }
    m_work.notify_all();
}

void HashWorkers::Run(Worker& worker)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [&] { return m_stopping || !worker.queue.empty(); });
        if (m_stopping)
            return;
        Task task = std::move(worker.queue.front());
        worker.queue.pop_front();
        ++m_running;
        lock.unlock();
        task.run();
        lock.lock();
        --m_running;
        m_queued -= task.bytes;
        m_done.notify_all();
    }
}

void HashWorkers::WaitUntil(qint64 queuedAtMost)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] {
        if (m_queued > queuedAtMost)
            return false;
        if (queuedAtMost > 0)
            return true;
        if (m_running > 0)
            return false;
        for (const Worker& worker : m_workers) {
            if (!worker.queue.empty())
                return false;
        }
        return true;
    });
}

void HashWorkers::WaitForRoom()
{
    WaitUntil(kMaxAhead);
}

void HashWorkers::Finish()
{
    // Every queue empty and no task running: tasks of 0 bytes (the end of a piece)
    // count too.
    WaitUntil(0);
}

bool HashWorkers::ReadRange(
    int fd, qint64 offset, qint64 count, const std::function<void(const char*, qint64)>& sink)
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
