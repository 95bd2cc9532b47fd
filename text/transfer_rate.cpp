#include "text/transfer_rate.h"

#include "text/size_text.h"

#include <cmath>

namespace {

// Samples are gathered over at least this long, and each new one counts this much
// against the speed so far.
constexpr qint64 kSampleMs = 250;
constexpr double kWeight = 0.25;

} // namespace

void TransferRate::Sample(qint64 doneBytes, qint64 atMs)
{
    if (atMs - m_lastMs < kSampleMs)
        return;
    const double speed = double(doneBytes - m_lastBytes) * 1000.0 / double(atMs - m_lastMs);
    m_speed = m_speed == 0 ? speed : m_speed + kWeight * (speed - m_speed);
    m_lastMs = atMs;
    m_lastBytes = doneBytes;
}

qint64 TransferRate::SecondsLeft(qint64 doneBytes, qint64 total) const
{
    if (m_speed <= 0)
        return -1;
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

QString DurationText(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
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
                      .arg(ReadableSize(static_cast<qint64>(rate.BytesPerSecond())), DurationText(left));
    }
    return status;
}
