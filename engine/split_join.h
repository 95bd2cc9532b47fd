#pragma once

// The copy runs of a split and a join. Paths are taken once, when the run starts;
// the window checks its fields, asks its questions and locks itself before calling
// these, and afterwards acts on the outcome (finishing steps, clean-up, alert).

#include "engine/piece_files.h"
#include "engine/run_plan.h"
#include "engine/set_assessment.h"
#include "engine/set_checksums.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <utility>

class EngineObserver;

enum class RunOutcome { Completed, Stopped, Failed };

// Why a split failed, when the engine can tell more than that it did.
struct SplitReport {
    enum class Problem {
        None,
        SourceChanged, // the file was rewritten while it was split
        NameTaken, // `name` appeared where a piece was to go
    };
    Problem problem = Problem::None;
    QString name;
    // Set when a checksum file the split did not make stood at base.sha256: it was
    // left as it was, and the pieces have none of their own.
    bool checksumFileKept = false;
};

// Fill in by name: SplitRequest {.sourcePath = …, .pieceSize = …, .bufferSize = …}.
struct SplitRequest {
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
    // When given, receives why the split failed.
    SplitReport* report = nullptr;
    // Recovery pieces written beside the pieces (piecesBase.rec001, ...), from 0 (none)
    // to the number of pieces; each is listed in the checksum file.
    int recovery = 0;
};

// What a join found out about its set beyond the outcome: whether the checksums
// vouched for every byte, and when a join failed, why (when the engine knows more).
struct JoinReport {
    enum class Problem {
        None,
        Checksums, // the checksum files forbid the join: `checks` says why
        PieceDamaged, // `piece`, read whole, does not match its SHA-256
        WholeFileDiffers, // the joined bytes do not match the whole file's SHA-256
        CrcDiffers, // the joined bytes do not match the CRC file's CRC-32
        NoRoom, // the disk filled up
        NameTaken, // something appeared at the joined file's name while the join ran
        TooManyLost, // more pieces are missing or damaged (`lost`) than recovery pieces can rebuild
        RebuildFailed, // the rebuild did not give what the checksums say (`piece` tells more)
    };
    Problem problem = Problem::None;
    SetChecksums checks; // what the checksum files said
    QString piece; // a piece's file name
    QString target; // the joined file's name
    bool verified = false; // every piece matched the SHA-256 file
    bool wholeChecked = false; // the joined bytes matched the whole file's SHA-256
    bool crcChecked = false; // the joined bytes matched the CRC file
    QStringList rebuilt; // pieces rebuilt from the recovery pieces, by name
    QStringList lost; // pieces missing or damaged, when too many
    int recoveryPieces = 0; // the good recovery pieces there were
};

// Fill in by name: JoinRequest {.firstPiece = …, .bufferSize = …}.
struct JoinRequest {
    QString firstPiece; // the path of piece 001; the joined file is this minus ".001"
    qint64 bufferSize = 0;
    // When something would be lost should the joined file not reach the disk (the
    // pieces are to be removed, or an older file of that name is replaced), it is
    // flushed before it takes its name: a failed flush is then a failed join.
    bool syncBeforeClose = false;
    // The set as the caller's plan assessed it when it asked its questions. Every
    // piece must still be that file when it is read, or the join fails; without it,
    // the set is assessed when the run starts.
    std::optional<SetAssessment> set;
    // When given, receives what the checksums said.
    JoinReport* report = nullptr;
    // Checks the set against base.sha256 and base.crc when they are there.
    bool verify = true;
    // Where the joined file goes; empty means beside the pieces, under their base name.
    QString targetPath;
    // The item at the target that the user agreed to replace, as it was examined;
    // without it the name must be free when the join ends, and whatever took it
    // meanwhile is left alone (the join fails).
    std::optional<FileIdentity> replacing;
};

// Writes the pieces: per piece floor(t/B) full loads and the rest, progress and a stop
// check after every full load and after every piece. Each piece appears under its
// name only once it is complete. On failure the complete pieces stay; on stop they
// stay too, until DiscardSplitPieces removes them. A source that changes while it is
// split (its length, or its change time) fails the run. A piece's name must be free
// when the piece takes it.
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

// After a complete join with "Delete piece files when done": exactly the pieces the
// plan took and its recovery pieces, and the checksum file when it vouched for every
// piece (DeleteJoinedSet).
bool DeleteJoinedPieces(
    const JoinPlan& plan, const JoinReport& report, RemoveHow how, EngineObserver& observer);

// The message for a join that failed for a reason the engine knows; empty otherwise.
QString JoinProblemText(const JoinReport& report);
// The same for a split.
QString SplitProblemText(const SplitReport& report);

// 100 × done ÷ total, rounded to the nearest whole number, within 0..100; 100 when
// total is 0.
int ProgressPercent(qint64 done, qint64 total);
// The bytes a split's progress counts: the file once for the copy, and once more for
// the pass that makes the recovery pieces, when there are any.
qint64 SplitProgressBytes(qint64 fileLength, int recovery);
