#include "engine/joining/set_removal.h"

#include "engine/files/trash.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/engine_texts.h"
#include "engine/pieces/set_checksums.h"
#include "engine/work/engine_observer.h"

#include <QFileInfo>
#include <QStringList>

bool DeletePiecesAfterJoin(const PieceSet& joined, RemoveHow how, EngineObserver& observer)
{
    QStringList kept;
    for (const PieceStamp& piece : joined) {
        if (!StillSame(piece)) {
            kept.append(QFileInfo(piece.path).fileName());
            continue;
        }
        const bool removed = how == RemoveHow::ToTrash ? MoveFileToTrash(piece.path) : RemoveFile(piece.path);
        if (!removed) {
            observer.NotifyUser(EngineTexts::DeletePiecesFailed());
            return false;
        }
    }
    if (!kept.isEmpty()) {
        observer.NotifyUser(EngineTexts::ChangedPiecesKept(kept));
        return false;
    }
    return true;
}

bool DeleteJoinedSet(
    const PieceSet& joined, ChecksumFile checksumFile, RemoveHow how, EngineObserver& observer)
{
    if (!DeletePiecesAfterJoin(joined, how, observer))
        return false;
    // Only a checksum file that lists the pieces goes: one about the whole file alone
    // is the user's own.
    const QString base = joined.empty() ? QString() : SetFiles::OfFirstPiece(joined.front().path).Base();
    if (checksumFile == ChecksumFile::Remove && !joined.empty()
        && ChecksumFileListsPieces(SetFiles(base).Checksums(), base)) {
        const QString checksums = SetFiles(base).Checksums();
        if (how == RemoveHow::ToTrash)
            MoveFileToTrash(checksums);
        else
            RemoveFile(checksums);
    }
    return true;
}

bool DeleteJoinedPieces(
    const JoinPlan& plan, const JoinReport& report, RemoveHow how, EngineObserver& observer)
{
    // The set's own pieces only: a file another user put in a piece's place was never
    // read (its piece was rebuilt), and stays where it is.
    PieceSet joined;
    for (const PieceStamp& piece : plan.set.Pieces()) {
        if (!plan.set.DistrustedPieces().contains(QFileInfo(piece.path).fileName()))
            joined.push_back(piece);
    }
    // Its recovery pieces, but those the join found to be of another cut.
    for (const PieceStamp& recovery : plan.set.RecoveryPieces()) {
        if (!report.setAside.contains(QFileInfo(recovery.path).fileName()))
            joined.push_back(recovery);
    }
    return DeleteJoinedSet(
        joined, report.verified ? ChecksumFile::Remove : ChecksumFile::Keep, how, observer);
}

void DiscardSplitPieces(const PieceSet& written, EngineObserver& observer)
{
    DeletePiecesAfterJoin(written, RemoveHow::Permanently, observer);
}
