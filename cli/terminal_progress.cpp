#include "cli/terminal_progress.h"

#include "text/size_text.h"

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int signal)
{
    g_stopSignal = signal;
}

// The line is redrawn at most this often.
constexpr qint64 kDrawIntervalMs = 100;
// How much each new speed sample counts against the smoothed speed.
constexpr double kSpeedWeight = 0.2;

} // namespace

TerminalProgress::TerminalProgress(qint64 total, bool quiet)
    : m_total(total)
    , m_quiet(quiet)
    , m_terminal(::isatty(STDERR_FILENO) == 1)
{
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

void TerminalProgress::NotifyUser(const QString& message)
{
    if (m_drawn)
        std::fputs("\n", stderr);
    m_drawn = false;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

QString TerminalProgress::Size(qint64 bytes)
{
    if (bytes >= 1073741824)
        return ToGB(bytes, SizeDecimals::UpToTwo, SizeUnitText::Append);
    if (bytes >= 1048576)
        return ToMB(bytes, SizeDecimals::UpToTwo, SizeUnitText::Append);
    if (bytes >= 1024)
        return ToKB(bytes, SizeDecimals::UpToTwo, SizeUnitText::Append);
    return ToBytes(bytes, SizeUnitText::Append);
}

QString TerminalProgress::Duration(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QString rest = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest);
    return QStringLiteral("%1:%2").arg(minutes).arg(rest);
}

void TerminalProgress::ShowProgress(int percent)
{
    const qint64 now = m_clock.elapsed();
    const qint64 done = m_total * percent / 100;
    if (now - m_lastSampleMs >= kDrawIntervalMs) {
        const double sample = double(done - m_lastSampleBytes) * 1000.0 / double(now - m_lastSampleMs);
        m_speed = m_speed == 0 ? sample : m_speed + kSpeedWeight * (sample - m_speed);
        m_lastSampleMs = now;
        m_lastSampleBytes = done;
    }
    if (m_quiet || !m_terminal || now - m_lastDrawMs < kDrawIntervalMs)
        return;
    m_lastDrawMs = now;
    Draw(percent);
}

void TerminalProgress::Draw(int percent)
{
    const qint64 done = m_total * percent / 100;
    QString line = QStringLiteral("%1%  %2 of %3").arg(percent, 3).arg(Size(done), Size(m_total));
    if (m_speed > 0) {
        line += QStringLiteral("  %1/s").arg(Size(static_cast<qint64>(m_speed)));
        line += QStringLiteral("  %1 left")
                    .arg(Duration(static_cast<qint64>(double(m_total - done) / m_speed)));
    }
    // \r goes back to the start of the line, ESC[K clears what a longer line left.
    std::fprintf(stderr, "\r%s\033[K", qPrintable(line));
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
    QString line = QStringLiteral("%1 (%2 in %3 s").arg(what, Size(m_total)).arg(seconds, 0, 'f', 1);
    if (seconds > 0.05)
        line += QStringLiteral(", %1/s").arg(Size(static_cast<qint64>(double(m_total) / seconds)));
    std::fprintf(stderr, "%s)\n", qPrintable(line));
}
