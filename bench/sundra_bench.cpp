// Runs one split or one join through the engine, with an observer that shows nothing
// and never stops, and prints what the run cost: bench/run times it against the
// system's split and cat.
//
//   sundra_bench split SRC PIECE_BYTES BUFFER_BYTES [--checksums]
//   sundra_bench join FIRST_PIECE BUFFER_BYTES [--verify]
//   sundra_bench hash SRC PIECE_BYTES
//
// Plain runs by default (no checksum file written or read), so that they compare
// with split and cat; --checksums and --verify add the checksums, and "hash" runs the
// split's hashing alone, without the copy.
//
// Prints one line "sundra_bench op=... outcome=... progress_calls=... wall_s=...
// user_s=... sys_s=... peak_rss_kib=..."; the exit status is 0 only for a completed run.

#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/joining/join_run.h"
#include "engine/pieces/checksums.h"
#include "engine/splitting/split_run.h"
#include "engine/work/engine_observer.h"
#include "engine/work/hash_workers.h"

#include <QFile>
#include <QString>

#include <algorithm>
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
    bool StopRequested() override { return false; }
    void NotifyUser(const QString& message) override { std::fprintf(stderr, "%s\n", qPrintable(message)); }
};

int Usage()
{
    std::fprintf(stderr,
        "usage: sundra_bench split SRC PIECE_BYTES BUFFER_BYTES [--checksums]\n"
        "       sundra_bench join FIRST_PIECE BUFFER_BYTES [--verify]\n"
        "       sundra_bench hash SRC PIECE_BYTES\n");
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

// The hashing a split with checksums does, without the copy: one thread per stream,
// the pieces' hashes and the whole file's, reading the source in 4 MiB ranges.
RunOutcome HashOnly(const QString& path, qint64 pieceSize)
{
    RawFile source = RawFile::OpenForReading(path);
    if (!source.IsOpen())
        return RunOutcome::Failed;
    const qint64 length = source.Length();
    constexpr qint64 kRange = 4 * 1024 * 1024;
    Sha256 pieces;
    Sha256 whole;
    HashWorkers workers(2);
    for (qint64 at = 0; at < length;) {
        const qint64 pieceEnd = std::min(length, (at / pieceSize + 1) * pieceSize);
        const qint64 bytes = std::min(kRange, pieceEnd - at);
        const int fd = source.Descriptor();
        workers.Post(0, bytes, [&, fd, at, bytes] {
            ReadRange(fd, at, bytes, [&](const char* d, qint64 n) { pieces.Add(d, n); });
            if (at + bytes == pieceEnd)
                pieces.HexAndReset();
        });
        workers.Post(1, bytes, [&, fd, at, bytes] {
            ReadRange(fd, at, bytes, [&](const char* d, qint64 n) { whole.Add(d, n); });
        });
        workers.WaitForRoom();
        at += bytes;
    }
    workers.Finish();
    whole.HexAndReset();
    return RunOutcome::Completed;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const bool split = std::strcmp(argv[1], "split") == 0;
    const bool join = std::strcmp(argv[1], "join") == 0;
    const bool hash = std::strcmp(argv[1], "hash") == 0;
    qint64 pieceSize = 0;
    qint64 bufferSize = 0;
    bool sums = false;
    if (split
        && (argc < 5 || argc > 6 || !ParseBytes(argv[3], pieceSize) || !ParseBytes(argv[4], bufferSize)
            || (argc == 6 && !(sums = std::strcmp(argv[5], "--checksums") == 0))))
        return Usage();
    if (join
        && (argc < 4 || argc > 5 || !ParseBytes(argv[3], bufferSize)
            || (argc == 5 && !(sums = std::strcmp(argv[4], "--verify") == 0))))
        return Usage();
    if (hash && (argc != 4 || !ParseBytes(argv[3], pieceSize)))
        return Usage();
    if (!split && !join && !hash)
        return Usage();

    const QString path = QFile::decodeName(argv[2]);
    SilentObserver observer;
    const auto start = std::chrono::steady_clock::now();
    RunOutcome outcome = RunOutcome::Failed;
    if (split) {
        outcome = RunSplit({path, pieceSize, bufferSize, nullptr, sums}, observer);
    } else if (join) {
        JoinRequest request(path, bufferSize);
        request.verify = sums;
        JoinReport report;
        request.report = &report;
        outcome = RunJoin(request, observer);
        if (sums && outcome == RunOutcome::Completed && !report.verified)
            outcome = RunOutcome::Failed; // asked to verify, but there was nothing to verify with
    } else {
        outcome = HashOnly(path, pieceSize);
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;

    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("sundra_bench op=%s outcome=%s progress_calls=%lld wall_s=%.3f user_s=%.3f sys_s=%.3f "
                "peak_rss_kib=%ld\n",
        argv[1], OutcomeName(outcome), observer.progressCalls, wall.count(), Seconds(usage.ru_utime),
        Seconds(usage.ru_stime), usage.ru_maxrss);
    return outcome == RunOutcome::Completed ? 0 : 1;
}
