#pragma once

// Recovery pieces beside a set: NAME.rec001 ... NAME.recNNN. Each holds a payload of
// the erasure code (engine/recovery_code.h) at offset 0, then a short text trailer
// that describes the set on its own: the code, k, m, its index, the piece size, the
// file's length, the payload's SHA-256 and every data piece's SHA-256, the last line
// "trailer NNNNNNNNNN" giving the trailer's length so that a reader finds it from the
// end. Letters before the number keep them out of `cat NAME.0*` and of the set.

#include "engine/checksums.h"
#include "engine/piece_files.h"
#include "engine/raw_copy.h"
#include "engine/recovery_code.h"
#include "engine/set_checksums.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace Recovery {

// base + ".rec" + three digits: movie.mov.rec001.
QString PiecePath(const QString& base, int n);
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

// Reads a source's window into buffer (bytes past the source's end are zeros); false
// on a read error.
using Reader = std::function<bool(int source, qint64 offset, std::uint8_t* buffer, qint64 length)>;
// Takes an output's window; false to fail.
using Sink = std::function<bool(int output, qint64 offset, const std::uint8_t* data, qint64 length)>;
// Runs the map over payloadLength bytes of every source, window by window, on two
// threads; `stop` (asked once a window, in order) ends it early (false). Each output window goes to `place`
// as soon as it is made, from either thread (two windows at once, never the same one), then to `digest`
// strictly in order, one window at a time, so that a digest can hash its output as it goes. Memory: one
// window per output and one for reading, per thread.
bool RunMap(const Code::Map& map, qint64 payloadLength, const Reader& read, const Sink& place,
    const Sink& digest, const std::function<bool()>& stop);

// After a split's pieces are written: the m recovery pieces of the set cut from the
// source in pieces of pieceSize. They appear under their names only when all are
// complete; `written` receives them, `entries` their checksum lines. `progress`
// hears how many of the source's bytes the pass has covered, window by window, from
// one thread at a time. False on a failure or a stop (what was named stays in
// `written`, for the caller to remove).
bool WriteRecoveryPieces(int sourceFd, qint64 fileLength, qint64 pieceSize, int m, const QString& base,
    const std::vector<QByteArray>& pieceHex, std::vector<ChecksumEntry>& entries, PieceSet* written,
    const std::function<bool()>& stop, const std::function<void(qint64 done)>& progress = nullptr);

// The recovery pieces of a set that can be trusted: their trailers agree on the set
// (the majority, when they do not), and each one's whole-file SHA-256 matches its
// line in NAME.sha256 when that has one. The payload is checked only when used.
struct Available {
    Trailer set; // the set's description (index and payload hash of no piece in particular)
    std::vector<int> usable; // 1-based numbers of recovery pieces with a good trailer
    QStringList bad; // names of recovery pieces that cannot be used
};
std::optional<Available> FindRecovery(const QString& base, const std::vector<ChecksumEntry>* listed);

// A piece file standing past the last piece the recovery pieces describe is not of
// their set: true when there is one, with `checks` saying so (PieceNotListed, the
// piece, and the recovery piece that describes the set).
bool NotePieceBeyondSet(const QString& base, const Available& recovery, SetChecksums& checks);

// Recovery pieces 1..m of a set that are not among `whole` (those whose trailer and
// payload were found good): missing, damaged, or of another set; ascending.
// `standing` receives what stands at each such name, so that only that item is
// replaced.
std::vector<int> RecoveryPiecesToRemake(
    const QString& base, const std::vector<int>& whole, int m, std::map<int, FileIdentity>& standing);
// Makes those recovery pieces again from the set's data pieces (`dataPaths`, 1..k),
// which must all be whole: each comes out byte for byte as the split made it, so that
// the checksum file's line for it holds again. Each takes its name only when that is
// free or still holds the item examined; false on a failure or a stop.
bool RemakeRecoveryPieces(const QString& base, const Trailer& set, const std::vector<QString>& dataPaths,
    const std::vector<int>& numbers, const std::map<int, FileIdentity>& standing,
    const std::function<bool()>& stop);

// Rebuilds the lost data pieces (1-based numbers, ascending) of the set `set`
// describes from its surviving data pieces (`dataPaths`: where each piece 1..k is; the
// lost ones are not read) and as many of the recovery pieces `using_` (numbers, whose
// payloads were found whole). Every rebuilt piece goes to `deliver` window by window,
// at its offset within the piece (from two threads at once, for different windows:
// `deliver` writes at the offset it is given), and is checked against its SHA-256 at
// the end: false, with `why` naming the file at fault, when any does not match or a
// file cannot be read.
bool Rebuild(const Trailer& set, const std::vector<QString>& dataPaths, const QString& base,
    const std::vector<int>& using_, const std::vector<int>& lost,
    const std::function<bool(int piece, qint64 offset, const std::uint8_t* data, qint64 length)>& deliver,
    const std::function<bool()>& stop, QString& why);

} // namespace Recovery
