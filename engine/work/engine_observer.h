#pragma once

#include <QString>

// What the engine needs from whoever runs it: the main window implements this, the
// tests implement it with recorders. The engine never knows a widget.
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
