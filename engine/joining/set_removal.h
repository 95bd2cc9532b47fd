#pragma once

// Pieces going after a run: those a stopped or failed split put in place, and those a
// join used, when the user has them deleted. Each goes only while it is still the
// file it was when taken.

#include "engine/joining/join_run.h"
#include "engine/pieces/piece_files.h"
#include "engine/planning/run_plan.h"

class EngineObserver;

enum class RemoveHow { Permanently, ToTrash };
// Whether the set's checksum file goes with the pieces: only when it vouched for
// every one of them.
enum class ChecksumFile { Keep, Remove };

// After a complete join with "Delete piece files when done": the pieces, as
// DeletePiecesAfterJoin removes them, and when all went, the checksum file if asked.
bool DeleteJoinedSet(
    const PieceSet& joined, ChecksumFile checksumFile, RemoveHow how, EngineObserver& observer);

// Removes exactly the given pieces, permanently or into the Trash: each only while it
// is still the file its stamp was taken of. A piece that changed is kept, and the user
// is told which; on the first piece that cannot be removed it stops and tells the user.
// False when any piece was kept.
bool DeletePiecesAfterJoin(const PieceSet& joined, RemoveHow how, EngineObserver& observer);

// Removes, permanently, the pieces a stopped split put in place.
void DiscardSplitPieces(const PieceSet& written, EngineObserver& observer);

// After a complete join with "Delete piece files when done": exactly the pieces the
// plan took (none another user could have put there) and its recovery pieces, and the
// checksum file when it vouched for every piece (DeleteJoinedSet).
bool DeleteJoinedPieces(
    const JoinPlan& plan, const JoinReport& report, RemoveHow how, EngineObserver& observer);
