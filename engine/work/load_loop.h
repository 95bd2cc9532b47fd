#pragma once

// What the split and the join share: how a run ends, its progress in percent, and the
// loop that fills one output file load by load with progress and Stop between loads.

#include "engine/files/byte_copier.h"
#include "engine/work/engine_observer.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <functional>

enum class RunOutcome { Completed, Stopped, Failed };

// 100 × done ÷ total, rounded to the nearest whole number, within 0..100; 100 when
// total is 0.
int ProgressPercent(qint64 done, qint64 total);

// Progress inside a load is shown this often at most: four times a second at least
// whatever the buffer, without flooding the window.
inline constexpr qint64 kWithinLoadProgressMs = 200;

// One output file (a piece, or the joined file) being filled load by load. The loads
// are full buffers followed by one partial load; progress and the stop check follow
// every full load only, and a few times a second inside one.
class LoadLoop {
public:
    LoadLoop(ByteCopier& copier, EngineObserver& observer);

    // Copies `count` bytes of `in` from `inOffset` to `out` at `outOffset`. `advance`
    // is called after each load with its offset in the input and its byte count, and
    // returns false to fail the run; `percent` gives the progress to show after a full
    // load. Returns false on a failure; sets `stopped` when the user stopped the run
    // between loads, or within one (then the output is short and must not be kept).
    template<typename Advance, typename Percent>
    bool Run(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count, qint64 buffer, bool& stopped,
        Advance advance, Percent percent)
    {
        // `percent` counts the bytes of the load under way as extra.
        m_within = [&percent](qint64 extra) { return percent(extra); };
        const bool done = RunLoads(in, inOffset, out, outOffset, count, buffer, stopped, advance, percent);
        m_within = nullptr;
        return done;
    }

private:
    template<typename Advance, typename Percent>
    bool RunLoads(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count, qint64 buffer,
        bool& stopped, Advance advance, Percent percent)
    {
        if (buffer < count) {
            const qint64 loads = count / buffer;
            const qint64 rest = count % buffer;
            for (qint64 i = 0; i < loads; ++i) {
                if (!m_copier.Copy(in, inOffset, out, outOffset, buffer))
                    return StoppedWithin(stopped);
                if (!advance(inOffset, buffer))
                    return false;
                inOffset += buffer;
                outOffset += buffer;
                m_observer.ShowProgress(percent(0));
                if (m_observer.StopRequested()) {
                    stopped = true;
                    return true;
                }
            }
            if (rest > 0) {
                if (!m_copier.Copy(in, inOffset, out, outOffset, rest))
                    return StoppedWithin(stopped);
                return advance(inOffset, rest);
            }
            return true;
        }
        if (!m_copier.Copy(in, inOffset, out, outOffset, count))
            return StoppedWithin(stopped);
        return advance(inOffset, count);
    }

    // A copy that ended early: a stop inside a load (true, with `stopped` set), or a
    // failure (false).
    bool StoppedWithin(bool& stopped);

    ByteCopier& m_copier;
    EngineObserver& m_observer;
    QElapsedTimer m_clock;
    std::function<int(qint64)> m_within; // the progress of the load under way
};
