/*
 * Holds the progress percent and LoadLoop's untemplated parts: the pacer the copier calls inside a
 * load, and how a copy's early end is told apart.
 */
#include "engine/work/load_loop.h"

#include <algorithm>
#include <cmath>

int ProgressPercent(qint64 done, qint64 total)
{
    if (total <= 0)
        return 100;
    // For example, done 1 of total 3 gives 33.3, rounded to 33; done past total clamps to 100.
    const double percent = std::round(100.0 * static_cast<double>(done) / static_cast<double>(total));
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

LoadLoop::LoadLoop(ByteCopier& copier, EngineObserver& observer)
    : m_copier(copier)
    , m_observer(observer)
{
    // Inside a load the observer sees the progress, and may stop it where it stands.
    m_clock.start();
    m_copier.SetPacer([this] {
        if (m_within && m_clock.elapsed() >= kWithinLoadProgressMs) {
            m_clock.restart();
            m_observer.ShowProgressWithinLoad(m_within(m_copier.MovedInCall()));
        }
        return !m_observer.StopWithinLoad();
    });
}

bool LoadLoop::StoppedWithin(bool& stopped)
{
    if (!m_copier.Interrupted())
        return false;
    stopped = true;
    return true;
}
