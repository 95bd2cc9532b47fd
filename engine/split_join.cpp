#include "engine/split_join.h"

#include "engine/engine_observer.h"
#include "engine/piece_files.h"
#include "engine/raw_copy.h"

#include <algorithm>
#include <cmath>
#include <vector>

int ProgressPercent(qint64 done, qint64 total)
{
    if (total <= 0)
        return 100;
    const double percent = std::round(100.0 * static_cast<double>(done) / static_cast<double>(total));
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

namespace {

// One output file (a piece, or the joined file) being filled load by load. The loads
// are full buffers followed by one partial load; progress and the stop check follow
// every full load only.
class LoadLoop {
public:
    LoadLoop(ByteCopier& copier, EngineObserver& observer)
        : m_copier(copier)
        , m_observer(observer)
    { }

    // Copies `count` bytes of `in` from `inOffset` to `out` at `outOffset`. `advance`
    // is called after each load with its byte count; `percent` gives the progress to
    // show after a full load. Returns false on a copy failure; sets `stopped` when
    // the user stopped the run between loads.
    template<typename Advance, typename Percent>
    bool Run(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count, qint64 buffer, bool& stopped,
        Advance advance, Percent percent)
    {
        if (buffer < count) {
            const qint64 loads = count / buffer;
            const qint64 rest = count % buffer;
            for (qint64 i = 0; i < loads; ++i) {
                if (!m_copier.Copy(in, inOffset, out, outOffset, buffer))
                    return false;
                inOffset += buffer;
                outOffset += buffer;
                advance(buffer);
                m_observer.ShowProgress(percent());
                m_observer.ProcessEvents();
                if (m_observer.StopRequested()) {
                    stopped = true;
                    return true;
                }
            }
            if (rest > 0) {
                if (!m_copier.Copy(in, inOffset, out, outOffset, rest))
                    return false;
                advance(rest);
            }
            return true;
        }
        if (!m_copier.Copy(in, inOffset, out, outOffset, count))
            return false;
        advance(count);
        return true;
    }

private:
    ByteCopier& m_copier;
    EngineObserver& m_observer;
};

} // namespace

RunOutcome RunSplit(const SplitRequest& request, EngineObserver& observer)
{
    if (request.pieceSize <= 0 || request.bufferSize <= 0)
        return RunOutcome::Failed;
    RawFile source = RawFile::OpenForReading(request.sourcePath);
    if (!source.IsOpen())
        return RunOutcome::Failed;
    // The length is taken once: a source that shrinks while it is split makes a read
    // come up short, which fails the run instead of writing a shorter set.
    const qint64 length = source.Length();
    if (length < 0)
        return RunOutcome::Failed;
    const std::vector<FileIdentity> inputs {source.Identity()};
    const qint64 count = PieceCount(length, request.pieceSize);

    ByteCopier copier(request.bufferSize);
    LoadLoop loop(copier, observer);
    qint64 position = 0;
    bool stopped = false;
    for (qint64 n = 1; n <= count && !stopped; ++n) {
        RawFile piece = RawFile::CreateForWriting(PieceFilePath(request.sourcePath, n), inputs);
        if (!piece.IsOpen())
            return RunOutcome::Failed;
        const qint64 pieceBytes = std::min(request.pieceSize, length - position);
        const qint64 pieceStart = position;
        const bool copied = loop.Run(
            source.Descriptor(), position, piece.Descriptor(), 0, pieceBytes, request.bufferSize, stopped,
            [&](qint64 bytes) { position += bytes; }, [&] { return ProgressPercent(position, length); });
        if (!copied || !piece.ExtendTo(position - pieceStart))
            return RunOutcome::Failed;
        observer.ShowProgress(ProgressPercent(position, length));
        if (!piece.Close())
            return RunOutcome::Failed;
        observer.ProcessEvents();
        if (observer.StopRequested())
            stopped = true;
    }
    source.Close();
    return stopped ? RunOutcome::Stopped : RunOutcome::Completed;
}

void DiscardSplitPieces(const QString& sourcePath, EngineObserver& observer)
{
    DeletePiecesAfterJoin(PieceFilePath(sourcePath, 1), false, observer);
}

RunOutcome RunJoin(const JoinRequest& request, EngineObserver& observer)
{
    if (request.bufferSize <= 0)
        return RunOutcome::Failed;
    const QString base = PieceBase(request.firstPiece);

    // The set as it stands now: every consecutive piece from 001 on, with no upper
    // limit, and the total of their lengths for the progress.
    std::vector<QString> pieces;
    std::vector<FileIdentity> inputs;
    qint64 total = 0;
    for (qint64 n = 1;; ++n) {
        const QString path = PieceFilePath(base, n);
        if (!ItemExists(path))
            break;
        pieces.push_back(path);
        RawFile piece = RawFile::OpenForReading(path);
        if (piece.IsOpen()) {
            inputs.push_back(piece.Identity());
            total += piece.Length();
        }
    }

    RawFile joined = RawFile::CreateForWriting(base, inputs);
    if (!joined.IsOpen())
        return RunOutcome::Failed;

    ByteCopier copier(request.bufferSize);
    LoadLoop loop(copier, observer);
    qint64 written = 0;
    bool stopped = false;
    for (const QString& path : pieces) {
        RawFile piece = RawFile::OpenForReading(path);
        if (!piece.IsOpen())
            return RunOutcome::Failed;
        const qint64 pieceBytes = piece.Length();
        if (pieceBytes < 0)
            return RunOutcome::Failed;
        const bool copied = loop.Run(
            piece.Descriptor(), 0, joined.Descriptor(), written, pieceBytes, request.bufferSize, stopped,
            [&](qint64 bytes) { written += bytes; }, [&] { return ProgressPercent(written, total); });
        if (!copied)
            return RunOutcome::Failed;
        piece.Close();
        observer.ShowProgress(ProgressPercent(written, total));
        observer.ProcessEvents();
        if (stopped || observer.StopRequested()) {
            stopped = true;
            break;
        }
    }

    if (!joined.ExtendTo(written))
        return RunOutcome::Failed;
    if (!stopped && request.syncBeforeClose && !joined.SyncData())
        return RunOutcome::Failed;
    if (!joined.Close())
        return RunOutcome::Failed;
    return stopped ? RunOutcome::Stopped : RunOutcome::Completed;
}

void DiscardJoinedFile(const QString& firstPiece)
{
    RemoveFile(PieceBase(firstPiece));
}
