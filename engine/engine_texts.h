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

} // namespace EngineTexts
