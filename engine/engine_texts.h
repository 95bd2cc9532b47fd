#pragma once

#include <QString>
#include <QStringList>

// The texts the engine itself shows the user: its question before a split and its
// messages after deleting pieces. The window's own messages are in the window.
namespace EngineTexts {

inline QString DeleteExistingPieces()
{
    return QStringLiteral(
        "Piece files already exists, delete them? (answering No will abort the splitting process)");
}
inline QString DeletePiecesFailed()
{
    return QStringLiteral("Unable to delete some of the pieces, sorry");
}

// After a join, for pieces that were replaced or changed while they were joined.
inline QString ChangedPiecesKept(const QStringList& names)
{
    return names.size() == 1
        ? QStringLiteral("Piece file %1 changed while it was being joined, so it was not deleted")
              .arg(names.first())
        : QStringLiteral("Piece files %1 changed while they were being joined, so they were not deleted")
              .arg(names.join(QStringLiteral(", ")));
}

// The set check before a join: a piece that is not the size of those before it.
inline QString UnevenPiece(const QString& name, bool larger)
{
    return larger
        ? QStringLiteral("Piece file %1 is larger than the pieces before it. Join anyway?").arg(name)
        : QStringLiteral("Piece file %1 is smaller than the pieces before it. Join anyway?").arg(name);
}

// What the checksum files beside a set said, when the join could not go on.
inline QString PieceDamaged(const QString& name)
{
    return QStringLiteral(
        "Piece file %1 is damaged (its checksum does not match), the pieces cannot be joined")
        .arg(name);
}
inline QString PieceNotListed(const QString& name, const QString& sidecar)
{
    return QStringLiteral("Piece file %1 is not listed in %2, the pieces cannot be joined")
        .arg(name, sidecar);
}
inline QString CrcSizeDiffers(const QString& sidecar)
{
    return QStringLiteral("The pieces do not add up to the size given in %1, the pieces cannot be joined")
        .arg(sidecar);
}
inline QString CrcDiffers(const QString& sidecar)
{
    return QStringLiteral(
        "The joined file does not match the CRC-32 in %1, so it was not kept; the pieces are unchanged")
        .arg(sidecar);
}
inline QString ChecksumFileUnreadable(const QString& sidecar)
{
    return QStringLiteral("The checksum file %1 cannot be read, the pieces cannot be joined").arg(sidecar);
}
inline QString ChecksumsDisagree(const QString& name, const QString& sidecar)
{
    return QStringLiteral("%2 gives two different checksums for %1, the pieces cannot be joined")
        .arg(name, sidecar);
}
// A verified join whose checksum file lists only the whole file.
inline QString JoinedFileDiffers(const QString& sidecar)
{
    return QStringLiteral(
        "The joined file does not match the SHA-256 in %1, so it was not kept; the pieces are unchanged")
        .arg(sidecar);
}
// A join that could not finish for want of room.
inline QString NoRoomForJoin(const QString& name)
{
    return QStringLiteral("There is not enough room on the disk for %1; nothing was written and the pieces "
                          "are unchanged")
        .arg(name);
}
// A name that was free when the join began, taken by something else before it ended.
inline QString AppearedWhileJoining(const QString& name)
{
    return QStringLiteral("%1 appeared while joining; nothing was replaced").arg(name);
}
inline QString AppearedWhileSplitting(const QString& name)
{
    return QStringLiteral("%1 appeared while splitting; nothing was replaced").arg(name);
}
// Before a run: the destination cannot take files that large (FAT).
inline QString TooLargeForDisk(const QString& size, bool pieces)
{
    return pieces ? QStringLiteral("Piece files of %1 cannot be stored on this disk: its file system holds "
                                   "files up to 4 GB.")
                        .arg(size)
                  : QStringLiteral("A joined file of %1 cannot be stored on this disk: its file system holds "
                                   "files up to 4 GB.")
                        .arg(size);
}
// Before a run: the destination has less room than the run writes.
inline QString NotEnoughSpace(const QString& needed, const QString& available, bool pieces)
{
    return pieces ? QStringLiteral("There is not enough free space for the piece files: %1 needed, %2 free.")
                        .arg(needed, available)
                  : QStringLiteral("There is not enough free space for the joined file: %1 needed, %2 free.")
                        .arg(needed, available);
}
inline QString SplitAnyway()
{
    return QStringLiteral("Split anyway?");
}
inline QString JoinAnyway()
{
    return QStringLiteral("Join anyway?");
}
// A split whose source was rewritten under it.
inline QString SourceChangedWhileSplitting()
{
    return QStringLiteral("The file changed while it was being split; the pieces were removed.");
}
// Added to the completion dialog after a join that every checksum vouched for.
inline QString AllPiecesMatch()
{
    return QStringLiteral("All pieces match their checksums.");
}
// ... and after one whose checksum file vouched for the whole file only.
inline QString JoinedFileMatches()
{
    return QStringLiteral("The joined file matches its checksum.");
}

} // namespace EngineTexts
