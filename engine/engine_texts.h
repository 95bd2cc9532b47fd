#pragma once

#include <QString>

// The texts the engine itself shows the user: its question before a split and its
// message after a failed delete. The window's own messages are in the window.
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

} // namespace EngineTexts
