#pragma once

// Threads that checksum the bytes a run copies, in the same pass: the copy hands each
// range over as soon as it has moved it, and a worker reads it again from the page
// cache and hashes it. Each worker runs its tasks in order; workers run side by side.
// They are built by the run's thread and end with it (engine_observer.h says how long
// work runs on threads and stops).

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A descriptor of its own for the tasks that read a file the run goes on with: a
// duplicate of fd, closed when the last task holding it is done.
std::shared_ptr<int> SharedDuplicate(int fd);

class HashWorkers {
public:
    // How far the copy may run ahead of the slowest worker, in bytes: the bytes are
    // read again from the page cache, so this much must stay cached; a few loads keep
    // both sides busy. A run that holds much memory of its own leaves the cache less
    // room, and lets the copy run less far ahead.
    static constexpr qint64 kMaxAhead = qint64 {192} * 1024 * 1024;
    static constexpr qint64 kMaxAheadWithLittleCache = qint64 {32} * 1024 * 1024;

    explicit HashWorkers(int count, qint64 maxAhead = kMaxAhead);
    ~HashWorkers(); // drops what is still queued and waits for the threads
    HashWorkers(const HashWorkers&) = delete;
    HashWorkers& operator=(const HashWorkers&) = delete;

    // Queues a task for one worker; `bytes` is what it will read, counted against how
    // far the copy may run ahead of the hashing.
    void Post(int worker, qint64 bytes, std::function<void()> task);
    // Waits until the copy is no more than the allowed distance ahead, so that the
    // progress shown is the hashing's too. (The window runs the copy on a thread of
    // its own: waiting here never holds its events up.)
    void WaitForRoom();
    // Waits until every queued task has run.
    void Finish();

private:
    struct Task {
        qint64 bytes;
        std::function<void()> run;
    };
    struct Worker {
        std::deque<Task> queue;
        std::thread thread;
    };
    void Run(Worker& worker);
    void WaitUntil(qint64 queuedAtMost);

    std::mutex m_mutex;
    std::condition_variable m_work; // a task arrived, or the end
    std::condition_variable m_done; // a task finished
    std::vector<Worker> m_workers;
    const qint64 m_maxAhead;
    qint64 m_queued = 0; // bytes posted and not yet hashed
    int m_running = 0; // tasks taken off a queue and not finished
    bool m_stopping = false;
};
