/*
 * Estimates a run's speed and time left from samples of bytes done, and writes sizes, durations
 * and the progress line. Sample keeps a smoothed speed for each pass: PassEnd finds the pass the
 * bytes fall in, and a change of pass restarts the measuring. A sample less than kSampleMs after
 * the last counted one is ignored, and its bytes count in the next. SecondsLeft divides the bytes
 * left by that speed, which ProgressStatus shows once it is known.
 */
#include "text/transfer_rate.h"

#include "text/size_text.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Samples are gathered over at least this long, and each new one counts this much
// against the speed so far.
constexpr qint64 kSampleMs = 250;
constexpr double kWeight = 0.25;

} // namespace

void TransferRate::SetPasses(std::vector<qint64> ends)
{
    m_passEnds = std::move(ends);
}

qint64 TransferRate::PassEnd(qint64 doneBytes) const
{
    for (const qint64 end : m_passEnds) {
        if (doneBytes < end)
            return end;
    }
    // No ends means one endless pass; bytes past the last end stay in the last pass.
    return m_passEnds.empty() ? std::numeric_limits<qint64>::max() : m_passEnds.back();
}

qint64 TransferRate::PassStart(qint64 doneBytes) const
{
    qint64 start = 0;
    for (const qint64 end : m_passEnds) {
        // Past the last end, the start stays at the end before it: with ends {100, 300}, both 150
        // and 400 give 100.
        if (doneBytes < end || end == m_passEnds.back())
            break;
        start = end;
    }
    return start;
}

void TransferRate::Sample(qint64 doneBytes, qint64 atMs)
{
    const qint64 passEnd = PassEnd(doneBytes);
    if (passEnd != m_passEnd) {
        // A new pass: its speed owes nothing to the one before. It is measured from
        // where the pass began, at this moment; until then the speed of the pass
        // before stands for it.
        const bool first = m_passEnd < 0;
        m_passEnd = passEnd;
        if (!first) {
            m_measured = false;
            m_lastMs = atMs;
            m_lastBytes = doneBytes;
            return;
        }
    }
    if (atMs - m_lastMs < kSampleMs)
        return;
    const double speed = double(doneBytes - m_lastBytes) * 1000.0 / double(atMs - m_lastMs);
    // A fresh pass or a zero speed takes the sample whole; otherwise the speed moves a quarter of
    // the way toward it: 100 MB/s so far and 60 measured give 90.
    m_speed = !m_measured || m_speed == 0 ? speed : m_speed + kWeight * (speed - m_speed);
    m_measured = true;
    m_lastMs = atMs;
    m_lastBytes = doneBytes;
}

qint64 TransferRate::SecondsLeft(qint64 doneBytes, qint64 total) const
{
    if (m_speed <= 0)
        return -1;
    // Rounded to the nearest second: 1,000,000 bytes left at 400,000 bytes per second give 2.5,
    // shown as 3.
    return std::llround(double(std::max<qint64>(total - doneBytes, 0)) / m_speed);
}

QString ReadableSize(qint64 bytes)
{
    if (bytes >= 1073741824)
        return ToGB(bytes, SizeDecimals::UpToTwo, SizeUnitText::Append);
    if (bytes >= 1048576)
        return ToMB(bytes, SizeDecimals::UpToTwo, SizeUnitText::Append);
    if (bytes >= 1024)
        return ToKB(bytes, SizeDecimals::UpToTwo, SizeUnitText::Append);
    return ToBytes(bytes, SizeUnitText::Append);
}

QString SteadySize(double bytes)
{
    const struct {
        double size;
        const char* unit;
    } units[] = {{1073741824.0, "GB"}, {1048576.0, "MB"}, {1024.0, "KB"}};
    for (const auto& u : units) {
        if (bytes >= u.size) {
            const double amount = bytes / u.size;
            // Keeps three significant digits: 99.96 would round to "100.0" with one decimal, so
            // from 99.95 none is kept; likewise 9.995 would become "10.00" with two.
            const int decimals = amount >= 99.95 ? 0 : amount >= 9.995 ? 1 : 2;
            return QLocale().toString(amount, 'f', decimals) + QLatin1Char(' ') + QLatin1String(u.unit);
        }
    }
    return QString::number(std::llround(bytes)) + QStringLiteral(" Bytes");
}

QString DurationText(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    // 3723 seconds give "1:02:03"; 42 seconds give "0:42".
    const QString secs = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(secs);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(secs);
}

QString ProgressStatus(int percent, const TransferRate& rate, qint64 doneBytes, qint64 total)
{
    QString status = QString::number(percent) + QLatin1Char('%');
    const qint64 left = rate.SecondsLeft(doneBytes, total);
    if (left >= 0) {
        status += QStringLiteral(" \u00b7 %1/s \u00b7 %2 left")
                      .arg(SteadySize(rate.BytesPerSecond()), DurationText(left));
    }
    return status;
}
