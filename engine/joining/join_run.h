#pragma once

// The copy run of a join: a plain set copied and checked piece by piece, or a set with
// recovery pieces copied, rebuilt where pieces are lost, and checked whole. Both take
// the set's assessment from the plan and share the load loop and the commit.

#include "engine/files/raw_file.h"
#include "engine/pieces/engine_texts.h"
#include "engine/pieces/piece_files.h"
#include "engine/pieces/set_checksums.h"
#include "engine/sets/set_assessment.h"
#include "engine/sets/whole_sums.h"
#include "engine/work/load_loop.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class EngineObserver;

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
        ReaderGone, // the joined bytes went to a pipe whose reader stopped reading
        PieceChanged, // `piece` changed between its check and its turn: what was sent is not it
        OutputFailed, // standard output (a file, a pipe) could not take the bytes: `error` tells
    };
    Problem problem = Problem::None;
    SetChecksums checks; // what the checksum files said
    QString piece; // a piece's file name
    QString target; // the joined file's name
    bool verified = false; // every piece matched the SHA-256 file
    bool wholeChecked = false; // the joined bytes matched the whole file's SHA-256
    bool crcChecked = false; // the joined bytes matched the CRC file
    // A checksum file beside the set that checked nothing, when nothing else did
    // either: one about another file, or one another user could have put there.
    QString unchecked;
    bool uncheckedForeign = false; // `unchecked` is another user's
    QStringList rebuilt; // pieces rebuilt from the recovery pieces, by name
    QStringList lost; // pieces missing or damaged, when too many
    int recoveryPieces = 0; // the good recovery pieces there were
    // The system's error number of the write that failed (NoRoom, OutputFailed), when known.
    int error = 0;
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

// The message for a join that failed for a reason the engine knows; empty otherwise.
QString JoinProblemText(const JoinReport& report);

// The assessment's one rule, in the report's words; true when too many are lost.
bool NoteTooManyLost(const SetAssessment& set, JoinReport& report);
// Whether the set may be joined as the assessment found it: no folder among its
// pieces, no checksum file that forbids it, not too many lost; `report` says why not.
bool AdmitJoin(const SetAssessment& set, JoinReport& report);

// The whole-file checks made over the joined bytes in order, into the report: the
// SHA-256 line and the CRC file, each when its value was worked out. False, with the
// report saying which failed, when one does.
bool NoteWholeChecks(const SetAssessment& set, const WholeValues& whole, JoinReport& report);
// A join that completed with nothing checked: the checksum file beside the set that
// checked nothing, when there is one (another user's, or one about another file).
void NoteUnchecked(const SetAssessment& set, JoinReport& report);

// The pieces a join rebuilt, as they stand on disk afterwards (they were rebuilt only
// into the joined file): those still there, which are damaged, and those missing.
struct LostOnDisk {
    QStringList damaged;
    QStringList missing;
    bool Any() const { return !damaged.isEmpty() || !missing.isEmpty(); }
};
LostOnDisk RebuiltPiecesOnDisk(const JoinReport& report, const QString& firstPiece);

// What a completed join's checks vouched for: every piece, or (after a rebuild, whose
// pieces on disk were not the ones checked) the joined file; or why nothing was
// checked. Empty when there is nothing to say.
QString JoinCheckWords(const JoinReport& report, EngineTexts::Form form);
