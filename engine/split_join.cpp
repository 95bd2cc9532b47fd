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
    // come up short, and one that grows is caught at the end; either fails the run
    // instead of writing a set that is not the file.
    const qint64 length = source.Length();
    if (length < 0)
        return RunOutcome::Failed;
    const qint64 count = PieceCount(length, request.pieceSize);

    ByteCopier copier(request.bufferSize);
    LoadLoop loop(copier, observer);
    qint64 position = 0;
    bool stopped = false;
    for (qint64 n = 1; n <= count && !stopped; ++n) {
        const QString path = PieceFilePath(request.sourcePath, n);
        PendingFile piece = PendingFile::Create(path);
        if (!piece.IsOpen())
            return RunOutcome::Failed;
        const qint64 pieceBytes = std::min(request.pieceSize, length - position);
        const qint64 pieceStart = position;
        const bool copied = loop.Run(
            source.Descriptor(), position, piece.File().Descriptor(), 0, pieceBytes, request.bufferSize,
            stopped, [&](qint64 bytes) { position += bytes; },
            [&] { return ProgressPercent(position, length); });
        if (!copied || !piece.File().ExtendTo(position - pieceStart))
            return RunOutcome::Failed;
        if (stopped)
            break; // the piece was cut short: it never takes its name
        if (n == count && source.Length() != length)
            return RunOutcome::Failed;
        observer.ShowProgress(ProgressPercent(position, length));
        if (!piece.Commit(PendingFile::Flush::No))
            return RunOutcome::Failed;
        if (request.written)
            request.written->push_back(StampOf(path));
        observer.ProcessEvents();
        if (observer.StopRequested())
            stopped = true;
    }
    source.Close();
    return stopped ? RunOutcome::Stopped : RunOutcome::Completed;
}

void DiscardSplitPieces(const PieceSet& written, EngineObserver& observer)
{
    DeletePiecesAfterJoin(written, false, observer);
}

RunOutcome RunJoin(const JoinRequest& request, EngineObserver& observer)
{
    if (request.bufferSize <= 0)
        return RunOutcome::Failed;
    const QString base = PieceBase(request.firstPiece);
    const PieceSet pieces = request.pieces ? *request.pieces : TakePieceSet(request.firstPiece);
    if (pieces.empty())
        return RunOutcome::Failed;
    qint64 total = 0;
    for (const PieceStamp& piece : pieces) {
        if (piece.size < 0)
            return RunOutcome::Failed;
        total += piece.size;
    }

    // A folder or a special file where the joined file goes is never replaced: fail
    // before copying rather than after.
    const ItemKind target = ExamineItem(base);
    if (target == ItemKind::Folder || target == ItemKind::Other)
        return RunOutcome::Failed;
    PendingFile joined = PendingFile::Create(base);
    if (!joined.IsOpen())
        return RunOutcome::Failed;

    ByteCopier copier(request.bufferSize);
    LoadLoop loop(copier, observer);
    qint64 written = 0;
    bool stopped = false;
    for (const PieceStamp& stamp : pieces) {
        RawFile piece = RawFile::OpenForReading(stamp.path);
        if (!piece.IsOpen())
            return RunOutcome::Failed;
        // The very file the set was taken with, unchanged since.
        if (piece.Identity() != stamp.identity || !StillSame(stamp))
            return RunOutcome::Failed;
        const bool copied = loop.Run(
            piece.Descriptor(), 0, joined.File().Descriptor(), written, stamp.size, request.bufferSize,
            stopped, [&](qint64 bytes) { written += bytes; },
            [&] { return ProgressPercent(written, total); });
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
    if (stopped)
        return RunOutcome::Stopped; // the pending file goes; an older file stays as it was

    // A piece that arrived after the last one while the join ran means the set was
    // not complete when it was taken: the result would lack its bytes.
    if (written != total || ItemExists(PieceFilePath(base, static_cast<qint64>(pieces.size()) + 1)))
        return RunOutcome::Failed;
    if (!joined.File().ExtendTo(written))
        return RunOutcome::Failed;
    const auto flush = request.syncBeforeClose ? PendingFile::Flush::Yes : PendingFile::Flush::No;
    if (!joined.Commit(flush))
        return RunOutcome::Failed;
    return RunOutcome::Completed;
}
