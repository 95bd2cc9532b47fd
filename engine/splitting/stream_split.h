#pragma once

// A split of a stream (standard input, a pipe) whose length is known only at its end:
// the pieces are written as the bytes come, each hashed on the way, and the input is
// read once. The recovery pieces are made afterwards from the pieces on disk, which
// are all there is of the input.

#include "engine/pieces/piece_files.h"
#include "engine/work/load_loop.h"

#include <QString>
#include <QtGlobal>

class EngineObserver;

struct StreamSplitReport {
    enum class Problem {
        None,
        PastPieceLimit, // the input ran past 999 pieces after `length` bytes
        Unreadable, // reading the input failed (`error`)
        NameTaken, // `name` appeared where a piece was to go
        SetChanged, // `name`, put in place by this split, was removed or replaced meanwhile
        TooManyRecoveryPieces, // more recovery pieces than the `pieces` the input made
        RecoveryFailed, // the recovery pieces could not be made
        CannotWrite, // writing failed (`error`, when known)
    };
    Problem problem = Problem::None;
    QString name;
    int error = 0;
    qint64 length = 0; // the input's bytes, read so far or in all
    qint64 pieces = 0; // the pieces written
    bool checksumFileKept = false; // as for a file's split
};

// Fill in by name: StreamSplitRequest {.inputFd = 0, .piecesBase = …, .pieceSize = …}.
struct StreamSplitRequest {
    int inputFd = -1; // read to its end, from where it stands
    QString piecesBase; // the pieces are piecesBase.001, …, beside the checksum file
    qint64 pieceSize = 0; // bytes, above 0
    qint64 bufferSize = 0; // bytes per read
    bool checksums = true; // piecesBase.sha256, every piece's line and the whole input's
    int recovery = 0; // recovery pieces, at most as many as the pieces the input makes
    // Receives everything the run put in place, for a Stop's or a failure's clean-up.
    PieceSet* written = nullptr;
    StreamSplitReport* report = nullptr;
};

// Runs the split. Each piece appears under its name only once it is complete; an
// empty input makes one empty piece, as an empty file does. Progress is told in bytes
// (ShowBytesDone). On a stop or a failure what was named stays in `written`.
RunOutcome RunStreamSplit(const StreamSplitRequest& request, EngineObserver& observer);

// The message for a stream split that failed; empty when there is none.
QString StreamSplitProblemText(const StreamSplitReport& report);
