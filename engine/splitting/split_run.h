#pragma once

// The copy run of a split. Paths are taken once, when the run starts; the front end
// settles its plan's findings and locks itself before calling it, and afterwards acts
// on the outcome (finishing steps, clean-up, alert).

#include "engine/pieces/checksums.h"
#include "engine/pieces/piece_files.h"
#include "engine/splitting/media_fill.h"
#include "engine/work/load_loop.h"

#include <QString>
#include <QtGlobal>

#include <vector>

class EngineObserver;

// Why a split failed, when the engine can tell more than that it did.
struct SplitReport {
    enum class Problem {
        None,
        SourceChanged, // the file was rewritten while it was split
        NameTaken, // `name` appeared where a piece was to go
        SetChanged, // `name`, put in place by this split, was removed or replaced meanwhile
    };
    Problem problem = Problem::None;
    QString name;
    // The system's error number of the call that failed, when it is known (a full
    // disk, a name too long, no permission); 0 otherwise.
    int error = 0;
    // Set when a checksum file the split did not make stood at base.sha256: it was
    // left as it was, and the pieces have none of their own.
    bool checksumFileKept = false;
    // Onto several disks: those finished, in order (a run that stops or fails leaves
    // them as they are, each a complete and checkable part of the set).
    std::vector<FilledMedium> media;
};

// Fill in by name: SplitRequest {.sourcePath = …, .pieceSize = …, .bufferSize = …}.
struct SplitRequest {
    QString sourcePath; // the pieces are written beside it, named sourcePath.001, ...
    qint64 pieceSize = 0; // bytes, above 0
    qint64 bufferSize = 0; // bytes per load
    // When given, receives what the run put in place (the pieces first, in order),
    // for the clean-up after a failure.
    PieceSet* written = nullptr;
    // Writes the checksum file (the pieces' base + ".sha256") once the set is complete.
    bool checksums = true;
    // Where the pieces go: piecesBase.001, ... (with piecesBase.sha256); empty means
    // beside the source, named after it, as the window always writes them.
    QString piecesBase;
    // When given, receives why the split failed.
    SplitReport* report = nullptr;
    // Recovery pieces written beside the pieces (piecesBase.rec001, ...), from 0 (none)
    // to the number of pieces; each is listed in the checksum file.
    int recovery = 0;
    // Onto several disks: given, the pieces fill the folder of piecesBase, and when the
    // next file of the set does not fit there (the disk's free room, FAT's largest
    // file, atMostPerMedium) this is asked for the folder of the next disk, and so on
    // (media_fill.h). Each disk is finished (named, listed, flushed) before the next is
    // asked for, and `written` holds only what is on the disk written now.
    NextMedium nextMedium;
    // No disk holds more files of the set than this (0: no bound): with as many
    // recovery pieces, any one lost disk can be rebuilt.
    int atMostPerMedium = 0;
};

// Writes the pieces: per piece floor(t/B) full loads and the rest, progress and a stop
// check after every full load and after every piece. The pieces appear under their
// names only once the whole set is complete (until then they wait under hidden
// names), the last first; the recovery pieces and the checksum file follow. A stop or
// a failure before that leaves none of them; after it, what the run put in place is
// in `written`, for DiscardSplitPieces. A source that changes while it is split (its
// length, or its change time) fails the run. A piece's name must be free when the
// piece takes it, and every piece must still stand at the end (another run's --force
// may have removed it): otherwise the run fails.
RunOutcome RunSplit(const SplitRequest& request, EngineObserver& observer);

// Adds the checksum file a split wrote (not one it `kept`) to what it put in place.
void NoteWritten(PieceSet* written, const QString& piecesBase, bool kept);

// The message for a split that failed for a reason the engine knows; empty otherwise.
QString SplitProblemText(const SplitReport& report);
// Writes a split's checksum file, base + ".sha256", from its lines. A file the split
// did not make may stand at its name (the user's own `sha256sum NAME > NAME.sha256`):
// it is kept (`kept` says so), and the pieces go without one. One that lists pieces of
// this name describes an older set that is gone, and is replaced. It gets the pieces'
// permissions: a private set stays private.
bool WriteSplitChecksumFile(const QString& piecesBase, const std::vector<ChecksumEntry>& entries, bool& kept);

// How many recovery pieces replace any one lost disk when the first disk, `folder`,
// is filled with pieces: as many as fit on it (with room for their own trailers and
// the set's lists), at least 1 and at most the number of pieces.
int RecoveryForOneMedium(qint64 fileLength, qint64 pieceSize, const QString& folder);

// Whether a split's recovery pieces are made in memory from the one read of the
// source (the file is longer than the page cache can keep, CacheRoom(), and their
// payloads fit in MemoryBudget()), or by a second pass over it.
bool RecoveryInOnePass(qint64 fileLength, qint64 pieceSize, int recovery);
// The bytes a split's progress counts: the file once for the copy and, when there are
// recovery pieces, their payloads as they are written out from memory, or the file
// once more for the pass that makes them.
qint64 SplitProgressBytes(qint64 fileLength, qint64 pieceSize, int recovery);
// Where each of those passes ends, in the bytes the progress counts: each goes at a
// speed of its own.
std::vector<qint64> SplitProgressPasses(qint64 fileLength, qint64 pieceSize, int recovery);
