#pragma once

// The copy runs of a split and a join. Paths are taken once, when the run starts;
// the window checks its fields, asks its questions and locks itself before calling
// these, and afterwards acts on the outcome (finishing steps, clean-up, alert).

#include "engine/piece_files.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

class EngineObserver;

enum class RunOutcome { Completed, Stopped, Failed };

struct SplitRequest {
    SplitRequest(QString source, qint64 piece, qint64 buffer, PieceSet* record = nullptr, bool sums = true)
        : sourcePath(std::move(source))
        , pieceSize(piece)
        , bufferSize(buffer)
        , written(record)
        , checksums(sums)
    { }
    QString sourcePath; // the pieces are written beside it, named sourcePath.001, ...
    qint64 pieceSize = 0; // bytes, above 0
    qint64 bufferSize = 0; // bytes per load
    // When given, receives the pieces the run put in place, for a Stop's clean-up.
    PieceSet* written = nullptr;
    // Writes the checksum file (the pieces' base + ".sha256") once the set is complete.
    bool checksums = true;
    // Where the pieces go: piecesBase.001, ... (with piecesBase.sha256); empty means
    // beside the source, named after it, as the window always writes them.
    QString piecesBase;
};

// What a join found out about its set beyond the outcome: whether the checksums
// vouched for every byte, and when a join failed over a checksum, why.
struct JoinReport {
    enum class Problem {
        None,
        PieceDamaged, // `piece` does not match its SHA-256
        PieceNotListed, // `piece` stands beside the others but the checksum file lacks it
        ListedPieceMissing, // the checksum file lists `piece`, which is not there
        CrcSizeDiffers, // the pieces do not add up to the size the CRC file gives
        CrcDiffers, // the joined bytes do not match the CRC file's CRC-32
        ChecksumFileUnreadable, // a SHA-256 file stands beside the set but cannot be read
    };
    Problem problem = Problem::None;
    QString piece; // a piece's file name
    QString sidecar; // the checksum file's name
    bool verified = false; // every piece matched the SHA-256 file
    bool crcChecked = false; // the joined bytes matched the CRC file
};

struct JoinRequest {
    JoinRequest(QString first, qint64 buffer, bool sync = false, std::optional<PieceSet> set = std::nullopt,
        JoinReport* out = nullptr)
        : firstPiece(std::move(first))
        , bufferSize(buffer)
        , syncBeforeClose(sync)
        , pieces(std::move(set))
        , report(out)
    { }
    QString firstPiece; // the path of piece 001; the joined file is this minus ".001"
    qint64 bufferSize = 0;
    // When something would be lost should the joined file not reach the disk (the
    // pieces are to be removed, or an older file of that name is replaced), it is
    // flushed before it takes its name: a failed flush is then a failed join.
    bool syncBeforeClose = false;
    // The set as the caller saw it when it asked its questions. Every piece must
    // still be that file when it is read, or the join fails; without it, the set is
    // taken when the run starts.
    std::optional<PieceSet> pieces;
    // When given, receives what the checksums said.
    JoinReport* report = nullptr;
    // Checks the set against base.sha256 and base.crc when they are there.
    bool verify = true;
    // Where the joined file goes; empty means beside the pieces, under their base name.
    QString targetPath;
};

// Writes the pieces: per piece floor(t/B) full loads and the rest, progress and a stop
// check after every full load and after every piece. Each piece appears under its
// name only once it is complete. On failure the complete pieces stay; on stop they
// stay too, until DiscardSplitPieces removes them. A source that changes length
// while it is split fails the run.
RunOutcome RunSplit(const SplitRequest& request, EngineObserver& observer);

// Removes, permanently, the pieces a stopped split put in place.
void DiscardSplitPieces(const PieceSet& written, EngineObserver& observer);

// Joins the set (all of it, past 999 too) into the file beside it. The joined file
// appears under its name only when it is complete and every byte of the set is in
// it: a failed or stopped join leaves an older file of that name as it was, and no
// partial file anywhere. A piece that is missing, changed or shorter than the set
// said, an empty set, or a piece that appears after the last one while the join
// runs, is a failure. With base.sha256 beside the set, every piece is checked against
// it in the same pass, and the first damaged one ends the join; a missing or an
// unlisted piece is refused before a byte is written. With base.crc, the total size
// is checked first and the CRC-32 of the joined bytes at the end.
RunOutcome RunJoin(const JoinRequest& request, EngineObserver& observer);

// The message for a join that failed over its checksums; empty for any other outcome.
QString JoinProblemText(const JoinReport& report);

// 100 × done ÷ total, rounded to the nearest whole number, within 0..100; 100 when
// total is 0.
int ProgressPercent(qint64 done, qint64 total);
