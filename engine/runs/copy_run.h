#pragma once

// A split or a join on a thread of its own, owned by whoever starts it: the owner
// asks it to stop, hears its progress as signals and its end as a signal. Nothing is
// shared with the owner but the stop flag, which is the run's own.
//
// How long the work of a run runs on threads, and how it stops: engine_observer.h.

#include "engine/joining/join_run.h"
#include "engine/splitting/split_run.h"
#include "engine/work/engine_observer.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <thread>

class CopyRun : public QObject {
    Q_OBJECT
public:
    // The copy itself: RunSplit or RunJoin with the observer it is handed.
    using Copy = std::function<RunOutcome(EngineObserver&)>;

    explicit CopyRun(Copy copy, QObject* parent = nullptr);
    // Asks a run still going to stop and waits for its thread.
    ~CopyRun() override;
    CopyRun(const CopyRun&) = delete;
    CopyRun& operator=(const CopyRun&) = delete;

    // Starts the copy on its thread; Finished follows once, after the last Progress.
    void Start();
    // From any thread: the copy ends at its next check, within a load too.
    void RequestStop() { m_stop = true; }
    bool StopRequested() const { return m_stop; }

    // For tests: runs at every progress point, before the stop check that follows it,
    // so that a test can hold the copy where it provably is (mid-run) while it presses
    // Stop. It is called on the thread that reports the progress: the copy's thread,
    // and during a split's recovery pass one of the two coding threads of the recovery
    // map (one at a time, in window order; never both at once).
    void SetCheckpoint(std::function<void(int percent)> checkpoint) { m_checkpoint = std::move(checkpoint); }

signals:
    void Progress(int percent);
    void Finished(RunOutcome outcome);

private:
    class Observer;

    Copy m_copy;
    std::atomic<bool> m_stop {false};
    std::function<void(int)> m_checkpoint;
    std::thread m_thread;
};
