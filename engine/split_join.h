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
    SplitRequest(QString source, qint64 piece, qint64 buffer, PieceSet* record = nullptr)
        : sourcePath(std::move(source))
        , pieceSize(piece)
        , bufferSize(buffer)
        , written(record)
    { }
    QString sourcePath; // the pieces are written beside it, named sourcePath.001, ...
    qint64 pieceSize = 0; // bytes, above 0
    qint64 bufferSize = 0; // bytes per load
    // When given, receives the pieces the run put in place, for a Stop's clean-up.
    PieceSet* written = nullptr;
};

struct JoinRequest {
    JoinRequest(QString first, qint64 buffer, bool sync = false, std::optional<PieceSet> set = std::nullopt)
        : firstPiece(std::move(first))
        , bufferSize(buffer)
        , syncBeforeClose(sync)
        , pieces(std::move(set))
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
// runs, is a failure.
RunOutcome RunJoin(const JoinRequest& request, EngineObserver& observer);

// 100 × done ÷ total, rounded to the nearest whole number, within 0..100; 100 when
// total is 0.
int ProgressPercent(qint64 done, qint64 total);
