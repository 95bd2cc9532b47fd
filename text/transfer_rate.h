#pragma once

// How fast a run goes and when it ends, for people: a speed smoothed over the last
// seconds (not jumping with each load), and the time left at that speed. A run may be
// made of passes that go at speeds of their own (a split with recovery pieces copies
// the pieces from the disk, then makes the recovery pieces): each pass is measured on
// its own, and the time left is one estimate for the whole run, the passes still to
// come counted at the speed measured last.

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <vector>

class TransferRate {
public:
    // Where each pass ends, in the run's bytes, ascending; the last is the run's end.
    // Without it the run is one pass.
    void SetPasses(std::vector<qint64> ends);
    // Bytes done so far, at a moment in milliseconds since the run began. Samples
    // closer together than a quarter second are gathered into one. Bytes past the
    // pass under way start the next pass, whose speed is measured afresh.
    void Sample(qint64 doneBytes, qint64 atMs);
    // Bytes per second in the pass under way, 0 until there is a measurement.
    double BytesPerSecond() const { return m_speed; }
    // Seconds until `total`: the pass under way at its speed, and the passes after it
    // at that speed too until they run and have their own. -1 before the first
    // measurement; never 0 while a second's worth of work is left.
    qint64 SecondsLeft(qint64 doneBytes, qint64 total) const;
    // Where the pass under way at doneBytes began and ends (0 and `total` for a run of
    // one pass).
    qint64 PassStart(qint64 doneBytes) const;
    qint64 PassEnd(qint64 doneBytes, qint64 total) const { return std::min(total, PassEnd(doneBytes)); }

private:
    qint64 PassEnd(qint64 doneBytes) const;

    std::vector<qint64> m_passEnds;
    qint64 m_passEnd = -1; // the end of the pass the speed is about; -1 before the first sample
    qint64 m_lastMs = 0;
    qint64 m_lastBytes = 0;
    double m_speed = 0;
    bool m_measured = false; // m_speed is the pass under way's own, not the one before's
};

// "4.73 MB", "5.30 MB", "12.4 MB", "212 MB": a speed's amount with three significant
// digits, so that its width stays the same from one moment to the next.
QString SteadySize(double bytes);

// "1.5 GB", "340 MB", "12 KB", "7 Bytes": the largest unit that keeps a number of at
// least one, with up to two decimals, as the window counts units.
QString ReadableSize(qint64 bytes);
// "0:42", "12:05", "1:02:03".
QString DurationText(qint64 seconds);
// "57% · 212 MB/s · 0:42 left"; the speed and time left only once they are known.
QString ProgressStatus(int percent, const TransferRate& rate, qint64 doneBytes, qint64 total);
