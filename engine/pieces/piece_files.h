#pragma once

// Piece files: naming, counting, the piece-size rules, and the routines that work on
// a whole set (name.001, name.002, ... up to the first missing number).

#include "engine/files/raw_file.h"
#include "engine/pieces/set_files.h"

#include <QString>
#include <QtGlobal>

#include <vector>

// A split never writes more pieces than this; set enumerations stop here too.
inline constexpr qint64 kMaxPieces = 999;

// True when something stands at the path: a file, a folder, or a symbolic link
// (a dangling link too: it is never followed, but it is there).
bool ItemExists(const QString& path);

// A piece as it was seen, enough to tell later whether the very same bytes are
// still there: the file (a link followed), its size and its modification time.
struct PieceStamp {
    QString path;
    FileIdentity identity;
    qint64 size = -1; // -1: not a file (missing, or a folder or special file)
    qint64 modifiedNs = 0;
    friend bool operator==(const PieceStamp&, const PieceStamp&) = default;
};
using PieceSet = std::vector<PieceStamp>;

// The stamp of what stands at path now.
PieceStamp StampOf(const QString& path);
// True when path still holds the file the stamp was taken of, unchanged.
bool StillSame(const PieceStamp& stamp);
// The set that starts at firstPiece as it stands now: every consecutive piece from
// 001 on, past 999 too, with its stamp; empty when piece 001 is missing.
PieceSet TakePieceSet(const QString& firstPiece);
// The numbers of every piece of base that stands in its folder, ascending, gaps
// included. A piece's name is base, ".", and its number written as PieceFilePath
// writes it: three digits below 1000; numbers past 999 (no leading zero) count only
// when all of 001 to 999 are there, so that a file such as "app.log.2024" beside
// "app.log.001" is not taken for a piece.
std::vector<qint64> PieceNumbersPresent(const QString& base);
// The bytes of a set as it was taken.
qint64 PieceSetLength(const PieceSet& set);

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

// A set as this program cuts it has pieces of one size and a last one no larger. The
// file name of the first piece that breaks this (sets cut by other tools may do so on
// purpose), with *larger telling which way; the empty text for an even set.
QString FirstUnevenPiece(const PieceSet& set, bool* larger = nullptr);

// When the set that starts at firstPiece has a gap (a piece stands above the first
// missing number, however high), the file name of the first missing piece; otherwise
// the empty text.
QString FindMissingPiece(const QString& firstPiece);

// Deletes a file permanently; never a folder.
bool RemoveFile(const QString& path);
