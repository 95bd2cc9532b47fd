#include "engine/runs/copy_run.h"

// The engine's view of its owner from the copy's thread: progress goes out as a
// signal (queued to whoever listens on another thread), Stop is the run's flag. The
// copy asks no questions: whoever starts a run has asked them before.
class CopyRun::Observer final : public EngineObserver {
public:
    explicit Observer(CopyRun& run)
        : m_run(run)
    { }
    void ShowProgress(int percent) override
    {
        emit m_run.Progress(percent);
        if (m_run.m_checkpoint)
            m_run.m_checkpoint(percent);
    }
    void ShowProgressWithinLoad(int percent) override { emit m_run.Progress(percent); }
    bool StopRequested() override { return m_run.m_stop; }
    bool StopWithinLoad() override { return m_run.m_stop; }
    void NotifyUser(const QString&) override { }

private:
    CopyRun& m_run;
};

CopyRun::CopyRun(Copy copy, QObject* parent)
    : QObject(parent)
    , m_copy(std::move(copy))
{ }

CopyRun::~CopyRun()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void CopyRun::Start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] {
        Observer observer(*this);
        const RunOutcome outcome = m_copy(observer);
        emit Finished(outcome);
    });
}
