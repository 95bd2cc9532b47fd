#pragma once

// The file format of a recovery piece (docs/recovery-format.md has it whole): NAME.rec001
// ... NAME.recNNN, each a payload of the erasure code (recovery_code.h) at offset 0, then
// a short text trailer that describes the set on its own: the code, k, m, its index,
// the piece size, the file's length, the payload's SHA-256 and every data piece's
// SHA-256, the last line "trailer NNNNNNNNNN" giving the trailer's length so that a
// reader finds it from the end. Letters before the number keep them out of
// `cat NAME.0*` and of the set. The bytes of a version-1 piece never change: a change
// takes a new version, and every earlier one stays readable.

#include "engine/recovery/recovery_code.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace Recovery {

// The numbers of base's recovery pieces standing in its folder, ascending.
std::vector<int> NumbersPresent(const QString& base);

// The choices a split offers, never more than the pieces.
inline constexpr int kChoices[] = {1, 2, 3, 4, 5, 10};

struct Trailer {
    Field field = Field::Gf8;
    int k = 0;
    int m = 0;
    int index = 0; // 1-based
    qint64 pieceSize = 0;
    qint64 fileLength = 0;
    qint64 payloadLength = 0;
    QByteArray payloadHex;
    std::vector<QByteArray> pieceHex; // k entries
    friend bool operator==(const Trailer&, const Trailer&) = default;
};
QByteArray TrailerText(const Trailer& trailer);
// What a recovery piece's trailer turned out to be.
enum class TrailerKind {
    Version1, // this format, read
    Malformed, // missing, cut short, or not in any version of the format
    NewerVersion, // "sundra-recovery N" with N above 1: made by a newer version of the program
};
// Reads the trailer of a recovery piece; nothing when it is missing, malformed or of
// a version this one cannot read (`kind` says which).
std::optional<Trailer> ReadTrailer(const QString& path, TrailerKind* kind = nullptr);
// The names of base's recovery pieces made by a newer version of the program.
QStringList NewerVersionPieces(const QString& base);

// The length of data piece n (1-based) of a set.
qint64 DataPieceLength(qint64 fileLength, qint64 pieceSize, int n);

} // namespace Recovery
