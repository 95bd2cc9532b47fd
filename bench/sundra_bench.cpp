// Runs one split or one join through the engine, with an observer that shows nothing
// and never stops, and prints what the run cost: bench/run times it against the
// system's split and cat.
//
//   sundra_bench split SRC PIECE_BYTES BUFFER_BYTES
//   sundra_bench join FIRST_PIECE BUFFER_BYTES
//
// Prints one line "sundra_bench op=... outcome=... progress_calls=... wall_s=...
// user_s=... sys_s=... peak_rss_kib=..."; the exit status is 0 only for a completed run.

#include "engine/engine_observer.h"
#include "engine/split_join.h"

#include <QFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace {

class SilentObserver : public EngineObserver {
public:
    long long progressCalls = 0;

    void ShowProgress(int) override { ++progressCalls; }
    void ProcessEvents() override { }
    bool StopRequested() override { return false; }
    bool AskUser(const QString&) override { return false; }
    void NotifyUser(const QString& message) override { std::fprintf(stderr, "%s\n", qPrintable(message)); }
};

int Usage()
{
    std::fprintf(stderr,
        "usage: sundra_bench split SRC PIECE_BYTES BUFFER_BYTES\n"
        "       sundra_bench join FIRST_PIECE BUFFER_BYTES\n");
    return 2;
}

bool ParseBytes(const char* text, qint64& value)
{
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || parsed <= 0)
        return false;
    value = parsed;
    return true;
}

double Seconds(const timeval& tv)
{
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

const char* OutcomeName(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Completed: return "completed";
    case RunOutcome::Stopped: return "stopped";
    case RunOutcome::Failed: return "failed";
    }
    return "unknown";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const bool split = std::strcmp(argv[1], "split") == 0;
    const bool join = std::strcmp(argv[1], "join") == 0;
    qint64 pieceSize = 0;
    qint64 bufferSize = 0;
    if (split && (argc != 5 || !ParseBytes(argv[3], pieceSize) || !ParseBytes(argv[4], bufferSize)))
        return Usage();
    if (join && (argc != 4 || !ParseBytes(argv[3], bufferSize)))
        return Usage();
    if (!split && !join)
        return Usage();

    const QString path = QFile::decodeName(argv[2]);
    SilentObserver observer;
    const auto start = std::chrono::steady_clock::now();
    const RunOutcome outcome = split ? RunSplit({path, pieceSize, bufferSize}, observer)
                                     : RunJoin({path, bufferSize, false}, observer);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;

    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("sundra_bench op=%s outcome=%s progress_calls=%lld wall_s=%.3f user_s=%.3f sys_s=%.3f "
                "peak_rss_kib=%ld\n",
        argv[1], OutcomeName(outcome), observer.progressCalls, wall.count(), Seconds(usage.ru_utime),
        Seconds(usage.ru_stime), usage.ru_maxrss);
    return outcome == RunOutcome::Completed ? 0 : 1;
}
