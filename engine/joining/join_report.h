#pragma once

// What a join found out about its set, whichever way it joined (into a file, into a
// stream): the report, the words for it, and the steps of a join that say what the
// assessment decided, in the report's terms.

#include "engine/pieces/engine_texts.h"
#include "engine/pieces/piece_files.h"
#include "engine/pieces/set_checksums.h"
#include "engine/sets/set_assessment.h"
#include "engine/sets/whole_sums.h"

#include <QString>
#include <QStringList>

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
    // Recovery pieces the join found to describe another cut of the file (the whole-file
    // checks vouched for the pieces they called damaged): not the set's, so they never
    // go with it.
    QStringList setAside;
    QStringList lost; // pieces missing or damaged, when too many
    int recoveryPieces = 0; // the good recovery pieces there were
    // The system's error number of the write that failed (NoRoom, OutputFailed), when known.
    int error = 0;
};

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
