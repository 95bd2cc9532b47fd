#pragma once

// What the engine sees of the command line while a run copies: progress on stderr
// (one line redrawn at most ten times a second on a terminal; only the final line
// elsewhere), Stop from SIGINT and SIGTERM, and no questions.

#include "engine/work/engine_observer.h"
#include "text/transfer_rate.h"

#include <QElapsedTimer>
#include <QtGlobal>

class TerminalProgress final : public EngineObserver {
public:
    // total: the file's bytes; quiet: nothing on stderr but messages. A run of
    // several passes over the file (a split with recovery pieces) gives where each
    // ends in the bytes its progress counts: each pass is shown, and timed, on its own.
    TerminalProgress(qint64 total, bool quiet, std::vector<qint64> passes = {});

    void ShowProgress(int percent) override;
    // A run of unknown length (a pipe) shows the bytes and the speed, no share; its
    // total is what it moved when it finishes.
    void ShowBytesDone(qint64 bytes) override;
    bool StopRequested() override;
    // Ctrl+C or SIGTERM ends a load where it stands too, and a window of the recovery
    // pieces' code: the flag is an atomic, safe from every thread.
    bool StopWithinLoad() override { return StopRequested(); }
    // No one to ask on a command line: the caller has decided beforehand.
    void NotifyUser(const QString& message) override;

    // Ends the progress line where it stands, so that what follows (a question) has a
    // line of its own.
    void EndLine();

    // The last line: what was done, how much and how fast.
    void Finish(const QString& what);

    // SIGINT and SIGTERM from now on ask the run to stop; 0 while none came, else the
    // signal's number.
    static void CatchStopSignals();
    static int StopSignal();

private:
    void Draw(int percent);

    qint64 m_total;
    qint64 m_work; // the bytes the progress counts
    bool m_quiet;
    bool m_terminal;
    QElapsedTimer m_clock;
    qint64 m_lastDrawMs = -1000;
    TransferRate m_rate;
    bool m_drawn = false;
};
