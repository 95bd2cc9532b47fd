#include "engine/splitting/stream_split.h"

#include "engine/splitting/parked_pieces.h"

#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/engine_texts.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/splitting/split_run.h"
#include "engine/work/engine_observer.h"
#include "engine/work/hash_workers.h"
#include "text/run_texts.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

QString StreamSplitProblemText(const StreamSplitReport& report)
{
    using Problem = StreamSplitReport::Problem;
    switch (report.problem) {
    case Problem::None: return QString();
    case Problem::PastPieceLimit:
        // As for a file: floor(length / size) + 1 pieces, the last one short or empty.
        return EngineTexts::StreamPastPieceLimit(report.length, report.length / kMaxPieces + 1);
    case Problem::Unreadable: return EngineTexts::StreamUnreadable();
    case Problem::NameTaken: return EngineTexts::AppearedWhileSplitting(report.name);
    case Problem::SetChanged: return EngineTexts::ChangedWhileSplitting(report.name);
    case Problem::TooManyRecoveryPieces: return EngineTexts::TooManyRecoveryPieces(report.pieces);
    case Problem::RecoveryFailed: return EngineTexts::RecoveryNotMade();
    case Problem::CannotWrite: {
        const QString cause = EngineTexts::WriteFailureCause(report.error);
        return RunTexts::SplitFailed() + (cause.isEmpty() ? QString() : QLatin1Char('\n') + cause);
    }
    }
    return QString();
}

namespace {

constexpr qint64 kStoppedWhileWaiting = -2;

// A read of the input that waits for what it asks or the end: 0 at the end, -1 on an
// error (errno tells), kStoppedWhileWaiting when a signal that asked for a stop broke
// a wait for input that does not come.
qint64 ReadFull(int fd, char* buffer, qint64 count, EngineObserver& observer)
{
    qint64 got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, buffer + got, static_cast<size_t>(count - got));
        if (n < 0 && errno == EINTR) {
            if (observer.StopWithinLoad())
                return kStoppedWhileWaiting;
            continue;
        }
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// The bytes read and written at a time. A pipe hands over a few dozen KiB per read
// whatever is asked; a chunk that stays in the processor's cache between the read,
// the write and the hashing costs far less than the copy buffer's megabytes (measured:
// 256 KiB against 4 MiB, 0.62 s against 0.86 s for 256 MiB from cat).
constexpr qint64 kChunk = qint64(256) * 1024;

class StreamSplit {
public:
    StreamSplit(const StreamSplitRequest& request, EngineObserver& observer, StreamSplitReport& report)
        : m_request(request)
        , m_observer(observer)
        , m_report(report)
        , m_buffer(static_cast<size_t>(std::min({request.bufferSize, request.pieceSize, kChunk})))
        , m_parked(request.piecesBase)
    {
        if (request.checksums || request.recovery > 0)
            m_workers.emplace(2);
    }

    // Step 1: the pieces, one after another, until the input ends; then the last
    // hashes.
    RunOutcome CopyPieces()
    {
        for (qint64 n = 1;; ++n) {
            bool ended = false;
            const RunOutcome outcome = CopyPiece(n, ended);
            if (outcome != RunOutcome::Completed)
                return outcome;
            if (ended)
                break;
        }
        if (m_workers)
            m_workers->Finish();
        if (m_unreadable) {
            Fail(StreamSplitReport::Problem::CannotWrite);
            return RunOutcome::Failed;
        }
        return RunOutcome::Completed;
    }

    // Step 2: the pieces take their names, all of them (ParkedPieces): once they are
    // all complete, they are a whole set, with or without what follows.
    RunOutcome NamePieces()
    {
        QString name;
        return Ended(m_parked.Name(m_request.written, name), name);
    }

    // Step 3: the recovery pieces, from the pieces on disk.
    RunOutcome MakeRecoveryPieces()
    {
        const int m = m_request.recovery;
        if (m == 0)
            return RunOutcome::Completed;
        if (m > m_report.pieces) {
            m_report.problem = StreamSplitReport::Problem::TooManyRecoveryPieces;
            return RunOutcome::Failed;
        }
        std::vector<QString> paths;
        for (qint64 n = 1; n <= m_report.pieces; ++n)
            paths.push_back(PieceFilePath(m_request.piecesBase, n));
        if (Recovery::WriteRecoveryPiecesFromPieces(paths,
                {.fileLength = m_report.length,
                    .pieceSize = m_request.pieceSize,
                    .m = m,
                    .base = m_request.piecesBase,
                    .pieceHex = &m_pieceHex,
                    .entries = &m_entries,
                    .written = m_request.written},
                {.inTurn = [this] { return m_observer.StopRequested(); },
                    .anyTime = [this] { return m_observer.StopWithinLoad(); }}))
            return RunOutcome::Completed;
        if (m_observer.StopRequested())
            return RunOutcome::Stopped;
        m_report.problem = StreamSplitReport::Problem::RecoveryFailed;
        return RunOutcome::Failed;
    }

    // Step 4: the checksum file, in a file's split's order: every piece, the whole
    // input, the recovery pieces.
    RunOutcome WriteChecksumFile()
    {
        if (!m_request.checksums)
            return RunOutcome::Completed;
        std::vector<ChecksumEntry> lines;
        for (qint64 n = 1; n <= m_report.pieces; ++n)
            lines.push_back({QFileInfo(PieceFilePath(m_request.piecesBase, n)).fileName(),
                m_pieceHex[static_cast<size_t>(n - 1)]});
        lines.push_back({QFileInfo(m_request.piecesBase).fileName(), m_whole.HexAndReset()});
        lines.insert(lines.end(), m_entries.begin(), m_entries.end());
        if (WriteSplitChecksumFile(m_request.piecesBase, lines, m_report.checksumFileKept)) {
            NoteWritten(m_request.written, m_request.piecesBase, m_report.checksumFileKept);
            return RunOutcome::Completed;
        }
        Fail(StreamSplitReport::Problem::CannotWrite, errno);
        return RunOutcome::Failed;
    }

    // Step 5: the set is claimed as a whole: every piece still stands as it was named.
    RunOutcome ClaimSet()
    {
        QString name;
        return Ended(m_parked.StillStanding(name), name);
    }

private:
    RunOutcome Ended(ParkedPieces::Naming naming, const QString& name)
    {
        switch (naming) {
        case ParkedPieces::Naming::Named: return RunOutcome::Completed;
        case ParkedPieces::Naming::NameTaken: m_report.problem = StreamSplitReport::Problem::NameTaken; break;
        case ParkedPieces::Naming::Gone: m_report.problem = StreamSplitReport::Problem::SetChanged; break;
        case ParkedPieces::Naming::Failed: Fail(StreamSplitReport::Problem::CannotWrite, errno); break;
        }
        m_report.name = name;
        return RunOutcome::Failed;
    }

    void Fail(StreamSplitReport::Problem problem, int error = 0)
    {
        m_report.problem = problem;
        m_report.error = error;
    }

    // Piece n, from the input's next bytes; `ended` once the input has ended. The set
    // is the one a file of these bytes makes: the piece after the last full one is
    // made even when it gets no byte (an empty input is one empty piece), so a set cut
    // from a pipe and one cut from the file are the same, checksum file and all.
    RunOutcome CopyPiece(qint64 n, bool& ended)
    {
        const QString path = PieceFilePath(m_request.piecesBase, n);
        if (n > kMaxPieces) {
            Fail(StreamSplitReport::Problem::PastPieceLimit);
            return RunOutcome::Failed;
        }
        PendingFile piece = PendingFile::Create(path);
        if (!piece.IsOpen()) {
            Fail(StreamSplitReport::Problem::CannotWrite, errno);
            return RunOutcome::Failed;
        }
        const RunOutcome filled = FillPiece(piece, ended);
        if (filled != RunOutcome::Completed)
            return filled; // a piece cut short never takes its name
        // It waits, hidden, for the others: the set takes its names at the end.
        if (!m_parked.Park(std::move(piece))) {
            Fail(StreamSplitReport::Problem::CannotWrite, errno);
            return RunOutcome::Failed;
        }
        if (m_workers)
            m_workers->Post(0, 0, [this] { m_pieceHex.push_back(m_piece.HexAndReset()); });
        m_report.pieces = n;
        return RunOutcome::Completed;
    }

    // Writes the input's next bytes into the piece until it is full or the input ends
    // (`ended`). The hashing workers read each range back from the page cache as soon
    // as it is written, through a descriptor of their own.
    RunOutcome FillPiece(PendingFile& piece, bool& ended)
    {
        const std::shared_ptr<int> readBack
            = m_workers ? SharedDuplicate(piece.File().Descriptor()) : nullptr;
        for (qint64 inPiece = 0; inPiece < m_request.pieceSize;) {
            const qint64 want = std::min<qint64>(qint64(m_buffer.size()), m_request.pieceSize - inPiece);
            const qint64 got = ReadFull(m_request.inputFd, m_buffer.data(), want, m_observer);
            if (got == kStoppedWhileWaiting)
                return RunOutcome::Stopped;
            if (got < 0) {
                Fail(StreamSplitReport::Problem::Unreadable, errno);
                return RunOutcome::Failed;
            }
            if (got > 0 && !WriteAllAt(piece.File().Descriptor(), inPiece, m_buffer.data(), got)) {
                Fail(StreamSplitReport::Problem::CannotWrite, WriteError(errno, inPiece));
                return RunOutcome::Failed;
            }
            if (m_workers && got > 0)
                HashBack(readBack, inPiece, got);
            inPiece += got;
            m_report.length += got;
            m_observer.ShowBytesDone(m_report.length);
            if (m_observer.StopRequested() || m_observer.StopWithinLoad())
                return RunOutcome::Stopped;
            if (got < want) {
                ended = true;
                break;
            }
        }
        return RunOutcome::Completed;
    }

    const StreamSplitRequest& m_request;
    EngineObserver& m_observer;
    StreamSplitReport& m_report;
    std::vector<char> m_buffer;
    // Hashes the range of the piece just written: its own hash on one worker, the
    // whole input's on the other.
    void HashBack(const std::shared_ptr<int>& fd, qint64 at, qint64 bytes)
    {
        const auto hash = [this, fd, at, bytes](Sha256& sum) {
            if (!ReadRange(*fd, at, bytes, [&sum](const char* data, qint64 n) { sum.Add(data, n); }))
                m_unreadable = true;
        };
        m_workers->Post(0, bytes, [this, hash] { hash(m_piece); });
        m_workers->Post(1, bytes, [this, hash] { hash(m_whole); });
        m_workers->WaitForRoom();
    }

    Sha256 m_piece; // worker 0's
    Sha256 m_whole; // worker 1's
    std::vector<QByteArray> m_pieceHex; // worker 0's until the copy is done
    std::atomic<bool> m_unreadable {false};
    ParkedPieces m_parked; // the pieces written, until the set takes its names
    // Last, so that its threads end before anything their tasks use; none without
    // checksums and recovery pieces, which are all the hashes are for.
    std::optional<HashWorkers> m_workers;
    std::vector<ChecksumEntry> m_entries; // the recovery pieces' lines
};

} // namespace

RunOutcome RunStreamSplit(const StreamSplitRequest& request, EngineObserver& observer)
{
    StreamSplitReport scratch;
    StreamSplitReport& report = request.report ? *request.report : scratch;
    report = StreamSplitReport();
    if (request.pieceSize <= 0 || request.bufferSize <= 0 || request.inputFd < 0 || request.recovery < 0)
        return RunOutcome::Failed;
    StreamSplit run(request, observer, report);
    for (const auto step : {&StreamSplit::CopyPieces, &StreamSplit::NamePieces,
             &StreamSplit::MakeRecoveryPieces, &StreamSplit::WriteChecksumFile, &StreamSplit::ClaimSet}) {
        const RunOutcome outcome = (run.*step)();
        if (outcome != RunOutcome::Completed)
            return outcome;
    }
    return RunOutcome::Completed;
}
