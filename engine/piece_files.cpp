/*
 * Builds the numbered names of a piece set and walks them. PieceFilePath makes base.NNN, PieceBase
 * strips the last four characters of the first piece, and every set routine counts up from 1,
 * stopping at the first absent number or at kMaxPieces, so pieces past a gap are never seen. The
 * size routines turn the typed number and the unit pop-up into bytes and a piece count. The delete
 * routines go through the observer: before a split it is asked once, and after a join it is told
 * of the first failure.
 */
#include "engine/piece_files.h"

#include "engine/engine_observer.h"
#include "engine/engine_texts.h"
#include "engine/trash.h"
#include "text/number_text.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

QString PieceFilePath(const QString& base, qint64 n)
{
    // The field width 3 is a minimum, padded with '0': n = 7 gives "007", while n = 1000 gives
    // "1000".
    return base + QLatin1Char('.') + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

QString PieceBase(const QString& firstPiece)
{
    // qMax keeps the count from going negative, so a name shorter than four characters gives the
    // empty base.
    return firstPiece.left(qMax<qsizetype>(0, firstPiece.size() - 4));
}

bool ItemExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

qint64 PieceCount(qint64 length, qint64 pieceSize)
{
    Q_ASSERT(pieceSize > 0);
    return length / pieceSize + 1;
}

SizeUnit SizeUnitAt(int popupIndex)
{
    switch (popupIndex) {
    case 1: return SizeUnit::KB;
    case 2: return SizeUnit::MB;
    case 3: return SizeUnit::GB;
    default: return SizeUnit::Bytes;
    }
}

qint64 UnitBytes(SizeUnit unit)
{
    switch (unit) {
    case SizeUnit::Bytes: return 1;
    case SizeUnit::KB: return 1024;
    case SizeUnit::MB: return 1048576;
    case SizeUnit::GB: return 1073741824;
    }
    // Reached only when unit holds a value outside the four enumerators; it counts as plain bytes.
    return 1;
}

SizeCheck CheckSplitSize(qint64 fileLength, const QString& sizeText, SizeUnit unit)
{
    SizeCheck check;
    check.sizeNumber = LeadingWholeNumber(sizeText);
    if (check.sizeNumber <= 0) {
        check.verdict = SizeVerdict::NotPositive;
        return check;
    }
    // The file's length in whole units of the selected kind.
    const qint64 units = fileLength / UnitBytes(unit);
    if (check.sizeNumber < units) {
        check.verdict = SizeVerdict::Accepted;
        check.pieces = units / check.sizeNumber + 1;
    } else {
        check.verdict = SizeVerdict::TooLarge;
    }
    return check;
}

qint64 PieceSizeBytes(const QString& sizeText, SizeUnit unit)
{
    const qint64 v = LeadingWholeNumber(sizeText);
    if (v <= 0)
        return 0;
    const qint64 bytes = UnitBytes(unit);
    // The product would pass the qint64 maximum. It saturates there instead of wrapping, so the
    // caller sees a huge size rather than a negative one.
    if (v > std::numeric_limits<qint64>::max() / bytes)
        return std::numeric_limits<qint64>::max();
    return v * bytes;
}

bool WithinPieceLimit(qint64 length, qint64 pieceSize)
{
    // PieceCount is the quotient plus one, so a quotient of at most 998 means at most 999 pieces.
    return pieceSize > 0 && length / pieceSize <= kMaxPieces - 1;
}

bool RemoveFile(const QString& path)
{
    const QFileInfo info(path);
    // Only a real folder is refused; a symbolic link, even one to a folder, goes to QFile::remove.
    if (info.isDir() && !info.isSymLink())
        return false;
    return QFile::remove(path);
}

bool DeletePiecesBeforeSplit(const QString& sourcePath, EngineObserver& observer)
{
    bool result = true;
    bool asked = false;
    for (qint64 n = 1; n <= kMaxPieces; ++n) {
        const QString piece = PieceFilePath(sourcePath, n);
        if (!ItemExists(piece))
            break;
        // The question is asked on the first existing piece only. After a No the loop still walks
        // the set but deletes nothing. When piece 001 is absent, nothing is asked and the result
        // is true.
        if (!asked) {
            asked = true;
            if (!observer.AskUser(EngineTexts::DeleteExistingPieces()))
                result = false;
        }
        if (result)
            RemoveFile(piece); // a failure here shows when the split writes the piece
    }
    return result;
}

bool DeletePiecesAfterJoin(const QString& firstPiece, bool toTrash, EngineObserver& observer)
{
    const QString base = PieceBase(firstPiece);
    for (qint64 n = 1; n <= kMaxPieces; ++n) {
        const QString piece = PieceFilePath(base, n);
        if (!ItemExists(piece))
            break;
        // Pieces removed before a failure stay removed; the set is left with a gap at its front.
        const bool removed = toTrash ? MoveFileToTrash(piece) : RemoveFile(piece);
        if (!removed) {
            observer.NotifyUser(EngineTexts::DeletePiecesFailed());
            return false;
        }
    }
    return true;
}

qint64 GetSizeOfPieceFiles(const QString& firstPiece)
{
    const QString base = PieceBase(firstPiece);
    qint64 total = 0;
    for (qint64 n = 1; n <= kMaxPieces; ++n) {
        const QFileInfo info(PieceFilePath(base, n));
        if (!info.exists())
            break;
        total += info.size();
    }
    return total;
}

QString FindMissingPiece(const QString& firstPiece)
{
    const QString base = PieceBase(firstPiece);
    qint64 firstMissing = 0;
    // firstMissing holds the first absent number, and a later existing number proves a gap. With
    // 001, 002 and 004 present, n = 3 sets it and n = 4 returns "name.003". A set without a gap
    // costs all 999 checks.
    for (qint64 n = 1; n <= kMaxPieces; ++n) {
        const bool exists = ItemExists(PieceFilePath(base, n));
        if (!exists && firstMissing == 0)
            firstMissing = n;
        else if (exists && firstMissing != 0)
            return QFileInfo(PieceFilePath(base, firstMissing)).fileName();
    }
    return QString();
}
