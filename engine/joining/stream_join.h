#pragma once

// A join into a stream (standard output, a pipe): nothing is written to disk but the
// rebuilt pieces on their way. No byte of a piece is sent before the piece has passed
// its check: it is read once into memory and hashed while the piece before it is sent,
// and those very bytes are sent. (A piece too large to hold is hashed first and hashed
// again as it is sent: a change in between fails the join, status PieceChanged.) A
// piece that is missing or damaged is rebuilt from the recovery pieces before its turn
// when they can; otherwise the join stops before it, and what was sent is the file's
// exact beginning. The whole file's SHA-256 line and a CRC file are checked against
// the bytes sent, as the join into a file checks them.
// Standard output redirected into a file that ends where the join begins (`>out`, not
// `>>out`) is written faster and with no memory held: each piece is copied inside the
// kernel and checked on the bytes read back from the output; a piece that fails is cut
// off again and taken as above, so the file ends as a pipe's reader would have it.

#include "engine/joining/join_report.h"
#include "engine/work/load_loop.h"

#include <QString>
#include <QtGlobal>

#include <optional>

class EngineObserver;

// Fill in by name: StreamJoinRequest {.firstPiece = …, .outputFd = 1, .bufferSize = …}.
struct StreamJoinRequest {
    QString firstPiece; // the path of piece 001 (it may be missing when recovery pieces rebuild it)
    int outputFd = -1; // written where it stands, in order
    qint64 bufferSize = 0; // bytes per read
    bool verify = true; // checks against base.sha256 and the recovery pieces when they are there
    // The set as the caller's plan assessed it; without it, it is assessed at the start.
    std::optional<SetAssessment> set;
    JoinReport* report = nullptr; // what was checked and rebuilt, or why the join stopped
};

// The next piece is read on a thread of its own while one is sent: the observer's
// StopRequested and StopWithinLoad are asked from there too, and must be safe from any
// thread.
// ReaderGone in the report when the reader stopped reading (EPIPE): the join ends at
// once, with no message. `report.verified` when every piece passed its line,
// `report.wholeChecked` when the whole file's line held for what was sent,
// `report.crcChecked` when the CRC file's did.
RunOutcome RunJoinToStream(const StreamJoinRequest& request, EngineObserver& observer);
