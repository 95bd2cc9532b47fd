#pragma once

// A join of a set split onto several disks, read one disk after the other, as they
// are put in: nothing is copied off a disk first. Each piece is looked for on the
// disks the run knows (the one it read last first); a piece on none is asked for
// (the set's medium files say which disk holds it once that disk or the one before
// was seen). Each piece is copied to its place in the joined file and checked on the
// way against its disk's checksum line, or the recovery pieces' list. A disk said to
// be lost, or a piece found damaged, is rebuilt at the end from the recovery pieces
// (copied beside the joined file as they are found) and the pieces already in the
// joined file; the whole file's line, on the disk the split ended on, is checked
// against the joined file. The joined file is named only when all of it holds.

#include "engine/joining/join_report.h"
#include "engine/pieces/medium_file.h"
#include "engine/work/load_loop.h"

#include <QString>
#include <QtGlobal>

class EngineObserver;

// Fill in by name: MediaJoinRequest {.firstPiece = …, .targetPath = …, .ask = …}.
struct MediaJoinRequest {
    QString firstPiece; // NAME.001 on the first disk, beside its NAME.medium
    QString targetPath; // the joined file (never on one of the set's disks unless asked)
    qint64 bufferSize = 0;
    // Asked for the disk that holds a file; an empty answer: that disk is lost.
    NextMedium ask;
    // Replace what stands at targetPath (the user agreed); else the name must be free.
    bool replace = false;
    JoinReport* report = nullptr;
};

// Whether `firstPiece` is the first piece of a set split onto several disks: its
// medium file stands beside it.
bool IsOnSeveralDisks(const QString& firstPiece);

RunOutcome RunMediaJoin(const MediaJoinRequest& request, EngineObserver& observer);
