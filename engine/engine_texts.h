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
// Added to the completion dialog after a join that every checksum vouched for.
inline QString AllPiecesMatch()
{
    return QStringLiteral("All pieces match their checksums.");
}

} // namespace EngineTexts
