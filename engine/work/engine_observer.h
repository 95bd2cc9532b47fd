#pragma once

#include <QString>

// What the engine needs from whoever runs it: the main window implements this, the
// tests implement it with recorders. The engine never knows a widget.
// The threads of a run, how long they run and how they stop, for every run:
// - The run's thread: the window starts a CopyRun (engine/runs/copy_run.h); the
//   command line runs the same RunSplit/RunJoin/RunJoinToStream/CheckSet/RepairSet on
//   its main thread. It is the only thread that creates the others below, each owned
//   by an object on its stack, so that they have all ended when the run returns,
//   whatever way it ends.
// - Hash workers (hash_workers.h): two to five threads that check what the run's
//   thread has just moved (a split's pieces; the set's one pass, engine/reading/
//   set_pass.h, for a join into a file, verify and repair: the pieces copied, or only
//   handed over to be read) and feed a rebuild in memory, fed through a queue; they
//   never report progress nor look at the stop flag. A stopped or failed run drops
//   their queue (HashWorkers' destructor).
// - The join into a stream (engine/reading/pieces_read_ahead.h, output_read_back.h):
//   the next two pieces are read and hashed, each on a thread of its own, while one is
//   sent, or the pieces sent into a file are read back there, two at a time; those
//   threads ask StopRequested/StopWithinLoad, and the run's thread waits for each
//   before it returns.
// - The recovery map (engine/recovery/recovery_map.h): two coding threads that make
//   or rebuild recovery windows side by side; the calling thread is one of them. They
//   take turns, in window order, for the digests, the progress and the stop check, so
//   that those are never called from two threads at once. Recovery payloads made in
//   memory are written out the same way, two pieces at a time.
// - Stop: one flag, an atomic, set from any thread (the window's Stop button, the
//   command line's SIGINT/SIGTERM handler) and read through StopRequested and
//   StopWithinLoad by the run's thread between loads and within them, and by the
//   threads above that say so: both must be safe from any thread.
// - Progress: ShowProgress, called by the run's thread and, during the recovery pass,
//   by the coding thread whose turn it is; a CopyRun hands it on as a queued signal to
//   its owner's thread.

class EngineObserver {
public:
    virtual ~EngineObserver() = default;

    // Shows the progress of the whole run, 0 to 100, at once.
    virtual void ShowProgress(int percent) = 0;
    // True when the user asked the running copy to stop.
    virtual bool StopRequested() = 0;
    // A message the user must dismiss before the run goes on.
    virtual void NotifyUser(const QString& message) = 0;

    // Progress inside a load, a few times a second, so that a large copy buffer does
    // not make the progress look stuck. The default shows nothing: the progress after
    // each load and piece is ShowProgress's.
    virtual void ShowProgressWithinLoad(int percent) { static_cast<void>(percent); }

    // Asked between the kernel calls inside one load, every few dozen milliseconds:
    // true ends the load where it stands, as a stop. The default never does, so a run
    // stops only at its check points.
    virtual bool StopWithinLoad() { return false; }
    // A run whose length is not known beforehand (one that reads a pipe) tells the
    // bytes it has moved instead of a share, after each load. The default shows nothing.
    virtual void ShowBytesDone(qint64 bytes) { static_cast<void>(bytes); }
};
