// A split or join run in a process of its own, slowed down so that a test can kill it
// in the middle: prints "progress N" after every progress point and waits a little
// there. Usage: engine_run_child split|join PATH PIECE_BYTES BUFFER_BYTES

#include "engine/joining/join_run.h"
#include "engine/splitting/split_run.h"
#include "engine/work/engine_observer.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstring>

namespace {

class SlowObserver final : public EngineObserver {
public:
    void ShowProgress(int percent) override
    {
        std::printf("progress %d\n", percent);
        std::fflush(stdout);
        QThread::msleep(30);
    }
    bool StopRequested() override { return false; }
    void NotifyUser(const QString&) override { }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    const bool split = std::strcmp(argv[1], "split") == 0;
    const QString path = QString::fromLocal8Bit(argv[2]);
    const qint64 piece = QByteArray(argv[3]).toLongLong();
    const qint64 buffer = QByteArray(argv[4]).toLongLong();
    SlowObserver observer;
    const RunOutcome outcome
        = split ? RunSplit({path, piece, buffer}, observer) : RunJoin({path, buffer}, observer);
    return outcome == RunOutcome::Completed ? 0 : 1;
}
