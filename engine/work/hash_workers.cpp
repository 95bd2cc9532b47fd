/*
 * One mutex guards every worker's queue, the bytes queued and the count of running tasks. Post
 * appends a task and wakes the threads; each thread runs its own queue's front in order, unlocked,
 * then subtracts the task's bytes and signals m_done, which WaitUntil waits on. The destructor
 * clears the queues before joining, so tasks still queued never run.
 */
#include "engine/work/hash_workers.h"

#include <unistd.h>

std::shared_ptr<int> SharedDuplicate(int fd)
{
    // The deleter closes the duplicate only when dup succeeded, so the descriptor lives as long as
    // the last task's copy of the pointer.
    return std::shared_ptr<int>(new int(::dup(fd)), [](int* held) {
        if (*held >= 0)
            ::close(*held);
        delete held;
    });
}

HashWorkers::HashWorkers(int count, qint64 maxAhead)
    : m_workers(static_cast<size_t>(count))
    , m_maxAhead(maxAhead)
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
        // A stop returns at once even with tasks queued.
        m_work.wait(lock, [&] { return m_stopping || !worker.queue.empty(); });
        if (m_stopping)
            return;
        Task task = std::move(worker.queue.front());
        worker.queue.pop_front();
        ++m_running;
        // Unlocked while the task runs, so Post and the other workers go on meanwhile.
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
        // With a positive limit only bytes count; at 0, a 0-byte task still queued or running,
        // such as a piece's end, still holds the wait.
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
    WaitUntil(m_maxAhead);
}

void HashWorkers::Finish()
{
    // Every queue empty and no task running: tasks of 0 bytes (the end of a piece)
    // count too.
    WaitUntil(0);
}
