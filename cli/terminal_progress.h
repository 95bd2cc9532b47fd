#pragma once

// What the engine sees of the command line while a run copies: progress on stderr
// (one line redrawn at most ten times a second on a terminal; only the final line
// elsewhere), Stop from SIGINT and SIGTERM, and no questions.

#include "engine/engine_observer.h"

#include <QElapsedTimer>
#include <QtGlobal>

class TerminalProgress final : public EngineObserver {
public:
    // total: the bytes the run moves; quiet: nothing on stderr but messages.
    TerminalProgress(qint64 total, bool quiet);

    void ShowProgress(int percent) override;
    void ProcessEvents() override { }
    bool StopRequested() override;
    // No one to ask on a command line: the caller has decided beforehand.
    bool AskUser(const QString&) override { return true; }
    void NotifyUser(const QString& message) override;

    // The last line: what was done, how much and how fast.
    void Finish(const QString& what);

    // SIGINT and SIGTERM from now on ask the run to stop; 0 while none came, else the
    // signal's number.
    static void CatchStopSignals();
    static int StopSignal();

    // "1.5 GB", "340 MB", "12 KB", "7 Bytes", as the window counts them.
    static QString Size(qint64 bytes);
    // "0:42", "1:02:03".
    static QString Duration(qint64 seconds);

private:
    void Draw(int percent);

    qint64 m_total;
    bool m_quiet;
    bool m_terminal;
    QElapsedTimer m_clock;
    qint64 m_lastDrawMs = -1000;
    qint64 m_lastSampleMs = 0;
    qint64 m_lastSampleBytes = 0;
    double m_speed = 0; // bytes per second, smoothed
    bool m_drawn = false;
};
