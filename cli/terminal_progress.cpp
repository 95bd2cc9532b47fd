#include "cli/terminal_progress.h"

#include "text/native_path.h"
#include "text/transfer_rate.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

// Set by the signal handler, read by the run's threads (the copy's, and the coding
// threads of the recovery pieces, through StopRequested): an atomic that needs no lock
// is safe in both.
std::atomic<int> g_stopSignal {0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int signal)
{
    g_stopSignal = signal;
}

// The line is redrawn at most this often.
constexpr qint64 kDrawIntervalMs = 100;

} // namespace

TerminalProgress::TerminalProgress(qint64 total, bool quiet, std::vector<qint64> passes)
    : m_total(total)
    , m_work(passes.empty() ? total : passes.back())
    , m_quiet(quiet)
    , m_terminal(::isatty(STDERR_FILENO) == 1)
{
    m_rate.SetPasses(std::move(passes));
    m_clock.start();
}

void TerminalProgress::CatchStopSignals()
{
    struct sigaction action { };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int TerminalProgress::StopSignal()
{
    return g_stopSignal;
}

bool TerminalProgress::StopRequested()
{
    return g_stopSignal != 0;
}

void TerminalProgress::EndLine()
{
    if (m_drawn)
        std::fputs("\n", stderr);
    m_drawn = false;
}

void TerminalProgress::NotifyUser(const QString& message)
{
    EndLine();
    std::fprintf(stderr, "%s\n", TerminalText(message).constData());
}

void TerminalProgress::ShowProgress(int percent)
{
    const qint64 now = m_clock.elapsed();
    m_rate.Sample(m_work * percent / 100, now);
    if (m_quiet || !m_terminal || now - m_lastDrawMs < kDrawIntervalMs)
        return;
    m_lastDrawMs = now;
    Draw(percent);
}

void TerminalProgress::ShowBytesDone(qint64 bytes)
{
    m_total = bytes;
    const qint64 now = m_clock.elapsed();
    m_rate.Sample(bytes, now);
    if (m_quiet || !m_terminal || now - m_lastDrawMs < kDrawIntervalMs)
        return;
    m_lastDrawMs = now;
    QString line = ReadableSize(bytes);
    if (m_rate.BytesPerSecond() > 0)
        line += QStringLiteral("  %1/s").arg(SteadySize(m_rate.BytesPerSecond()));
    std::fprintf(stderr, "\r%s\033[K", TerminalText(line).constData());
    std::fflush(stderr);
    m_drawn = true;
}

void TerminalProgress::Draw(int percent)
{
    // The bytes of the pass under way, out of that pass's.
    const qint64 done = m_work * percent / 100;
    const qint64 start = m_rate.PassStart(done);
    QString line = QStringLiteral("%1%  %2 of %3")
                       .arg(percent, 3)
                       .arg(ReadableSize(done - start), ReadableSize(m_rate.PassEnd(done, m_work) - start));
    const qint64 left = m_rate.SecondsLeft(done, m_work);
    if (left >= 0) {
        line
            += QStringLiteral("  %1/s  %2 left").arg(SteadySize(m_rate.BytesPerSecond()), DurationText(left));
    }
    // \r goes back to the start of the line, ESC[K clears what a longer line left.
    std::fprintf(stderr, "\r%s\033[K", TerminalText(line).constData());
    std::fflush(stderr);
    m_drawn = true;
}

void TerminalProgress::Finish(const QString& what)
{
    if (m_drawn)
        std::fputs("\r\033[K", stderr);
    m_drawn = false;
    if (m_quiet)
        return;
    const double seconds = double(m_clock.elapsed()) / 1000.0;
    QString line = QStringLiteral("%1 (%2 in %3 s").arg(what, ReadableSize(m_total)).arg(seconds, 0, 'f', 1);
    if (seconds > 0.05)
        line += QStringLiteral(", %1/s").arg(ReadableSize(static_cast<qint64>(double(m_total) / seconds)));
    std::fprintf(stderr, "%s)\n", TerminalText(line).constData());
}
