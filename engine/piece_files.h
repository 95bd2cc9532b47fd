#pragma once

// Piece files: naming, counting, the piece-size rules, and the routines that work on
// a whole set (name.001, name.002, ... up to the first missing number).

#include <QString>
#include <QtGlobal>

class EngineObserver;

// A split never writes more pieces than this; set enumerations stop here too.
inline constexpr qint64 kMaxPieces = 999;

// base + "." + n with at least three digits: movie.mov.007, movie.mov.999, movie.mov.1000.
QString PieceFilePath(const QString& base, qint64 n);

// The base of a set given its first piece: the text minus its last four characters
// (the ".001"); what those characters are is not checked.
QString PieceBase(const QString& firstPiece);

// True when the path names an existing item (a folder counts).
bool ItemExists(const QString& path);

// floor(length / pieceSize) + 1: the last piece holds the rest, 0 bytes when the
// length is an exact multiple. pieceSize must be positive.
qint64 PieceCount(qint64 length, qint64 pieceSize);

// The units of a piece size, in the order of the window's unit pop-up.
enum class SizeUnit { Bytes = 0, KB = 1, MB = 2, GB = 3 };
// The unit at a pop-up index; an index outside the list counts as Bytes.
SizeUnit SizeUnitAt(int popupIndex);
// Bytes per unit: 1, 1024, 1048576, 1073741824.
qint64 UnitBytes(SizeUnit unit);

// The acceptance rule of a typed piece size for a file of fileLength bytes: the
// size number v (leading number, truncated) must be positive and below the file's
// length counted in whole units of the selected kind.
enum class SizeVerdict {
    NotPositive, // v <= 0: the field is emptied
    TooLarge, // v >= the length in units: the field is emptied after a message
    Accepted,
};
struct SizeCheck {
    SizeVerdict verdict = SizeVerdict::NotPositive;
    qint64 sizeNumber = 0; // v
    qint64 pieces = 0; // floor(u / v) + 1 when accepted
};
SizeCheck CheckSplitSize(qint64 fileLength, const QString& sizeText, SizeUnit unit);

// The piece size in bytes that a split uses: v times the unit's bytes (0 when v <= 0).
qint64 PieceSizeBytes(const QString& sizeText, SizeUnit unit);

// True when a split of length bytes in pieces of pieceSize writes at most 999 pieces.
bool WithinPieceLimit(qint64 length, qint64 pieceSize);

// Before a split: when piece 001 of sourcePath exists, asks once whether the existing
// set may go; Yes deletes the set (001 up to the first missing number), No deletes
// nothing and returns false. Folders are never deleted; a failed delete is not reported.
bool DeletePiecesBeforeSplit(const QString& sourcePath, EngineObserver& observer);

// Removes the set that starts at firstPiece, permanently or into the Trash. On the
// first piece that cannot be removed it stops, tells the user and returns false.
bool DeletePiecesAfterJoin(const QString& firstPiece, bool toTrash, EngineObserver& observer);

// The total length of the set that starts at firstPiece, up to 999 pieces; 0 when
// piece 001 is missing.
qint64 GetSizeOfPieceFiles(const QString& firstPiece);

// When the set that starts at firstPiece has a gap below 999 (a piece exists above
// the first missing number), the file name of the first missing piece; otherwise
// the empty text.
QString FindMissingPiece(const QString& firstPiece);

// Deletes a file permanently; never a folder.
bool RemoveFile(const QString& path);
