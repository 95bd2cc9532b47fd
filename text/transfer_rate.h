#pragma once

// How fast a run goes and when it ends, for people: a speed smoothed over the last
// seconds (not jumping with each load), and the time left at that speed.

#include <QString>
#include <QtGlobal>

class TransferRate {
public:
    // Bytes done so far, at a moment in milliseconds since the run began. Samples
    // closer together than a quarter second are gathered into one.
    void Sample(qint64 doneBytes, qint64 atMs);
    // Bytes per second, 0 until there is a measurement.
    double BytesPerSecond() const { return m_speed; }
    // Seconds until `total` at the current speed; -1 while there is no speed.
    qint64 SecondsLeft(qint64 doneBytes, qint64 total) const;

private:
    qint64 m_lastMs = 0;
    qint64 m_lastBytes = 0;
    double m_speed = 0;
};

// "1.5 GB", "340 MB", "12 KB", "7 Bytes": the largest unit that keeps a number of at
// least one, with up to two decimals, as the window counts units.
QString ReadableSize(qint64 bytes);
// "0:42", "12:05", "1:02:03".
QString DurationText(qint64 seconds);
// "57% · 212 MB/s · 0:42 left"; the speed and time left only once they are known.
QString ProgressStatus(int percent, const TransferRate& rate, qint64 doneBytes, qint64 total);
