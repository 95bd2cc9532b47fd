#pragma once

// The copy runs of a split and a join. Paths are taken once, when the run starts;
// the window checks its fields, asks its questions and locks itself before calling
// these, and afterwards acts on the outcome (finishing steps, clean-up, alert).

#include <QString>
#include <QtGlobal>

class EngineObserver;

enum class RunOutcome { Completed, Stopped, Failed };

struct SplitRequest {
    QString sourcePath; // the pieces are written beside it, named sourcePath.001, ...
    qint64 pieceSize = 0; // bytes, above 0
    qint64 bufferSize = 0; // bytes per load
};

struct JoinRequest {
    QString firstPiece; // the path of piece 001; the joined file is this minus ".001"
    qint64 bufferSize = 0;
    // When the pieces are to be removed afterwards, the joined file must be on the
    // disk first: a failed flush is then a failed join.
    bool syncBeforeClose = false;
};

// Writes the pieces: per piece floor(t/B) full loads and the rest, progress and a stop
// check after every full load and after every piece. On failure the pieces written
// so far stay; on stop they stay too, until DiscardSplitPieces removes them.
RunOutcome RunSplit(const SplitRequest& request, EngineObserver& observer);

// Removes, permanently, the pieces a stopped split wrote (001 up to the first missing).
void DiscardSplitPieces(const QString& sourcePath, EngineObserver& observer);

// Joins the set that starts at firstPiece (all of it, past 999 too) into the file
// beside it. The set is taken when the run starts; a piece that disappears meanwhile
// is a failure. On failure the partial joined file stays; on stop it stays until
// DiscardJoinedFile removes it.
RunOutcome RunJoin(const JoinRequest& request, EngineObserver& observer);

// Removes the joined file of a stopped join.
void DiscardJoinedFile(const QString& firstPiece);

// 100 × done ÷ total, rounded to the nearest whole number, within 0..100; 100 when
// total is 0.
int ProgressPercent(qint64 done, qint64 total);
