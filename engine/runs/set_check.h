#pragma once

// The set check (`sundra-cli verify`) and the repair (`sundra-cli repair`), both acting
// on the set's one assessment: the check reads every byte and writes nothing; the
// repair writes back what the recovery pieces can give. The front ends only word what
// these find.

#include "engine/runs/engine_observer.h"
#include "engine/runs/load_loop.h"
#include "engine/sets/set_assessment.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// One line of the check: a file, or the set as a whole, and what was found.
struct SetCheckLine {
    enum class Subject {
        Piece, // `name`: a data piece
        RecoveryPiece, // `name`: a recovery piece the checksum file lists
        Joined, // the file the pieces join into, against the whole file's SHA-256
        CrcSize, // the pieces' total, against the size the CRC file (`name`) gives
        Crc, // the pieces' bytes, against the CRC file's CRC-32
        Set, // the set with its recovery pieces: `lost`, `recoveryPieces`
        Other, // `name`: a line of the checksum file about another file
    };
    enum class Verdict {
        Ok,
        Damaged,
        Missing,
        NotListed,
        Unreadable,
        Larger, // larger than the pieces before it (a set with nothing to check against)
        Smaller,
        Different,
        NotChecked,
        CanBeRebuilt,
        CannotBeRebuilt,
        NewerVersion, // a recovery piece made by a newer version of the program
        NotTrustedOwner, // a checksum file or recovery piece another user could have put there
        NotTrustedUnlisted, // a recovery piece the set's checksum file does not list
        NotTrustedOtherCut, // recovery pieces of another cut than the whole file's checks vouch for
        AboutAnotherFile, // a CRC file that names another file: nothing checked
    };
    Subject subject = Subject::Piece;
    QString name;
    Verdict verdict = Verdict::Ok;
    int lost = 0; // Set: pieces missing or damaged
    int recoveryPieces = 0; // Set: recovery pieces whose payloads are whole
};

struct SetCheck {
    enum class Problem {
        None,
        NoSet, // no piece, checksum file or recovery piece of that name
        Checksums, // the checksum files cannot be read or contradict themselves: `checks`
        NothingToCheck, // no checksum file and no recovery piece about these pieces
        Stopped, // the user stopped the check
    };
    Problem problem = Problem::None;
    SetChecksums checks;
    std::vector<SetCheckLine> lines;
    // The checksum file lists the whole file only: the pieces cannot be checked one by one.
    bool wholeOnly = false;

    // Every line passed, and there was something to check against.
    bool Good() const;
};

// Checks the set whose first piece (or base) is given against everything beside it;
// `set` is the assessment, which learns what reading found.
// `stop` is asked while files are read (a few times a second), and ends the check.
SetCheck CheckSet(SetAssessment& set, const std::function<bool()>& stop = nullptr);

struct RepairReport {
    enum class Problem {
        None,
        NoRecovery, // no recovery piece to repair from
        RecoveryDamaged, // the recovery pieces beside the set (`lost` names them) are all damaged
        WholeFileDiffers, // every piece matches its line, the whole file not the one in `name`
        NewerVersion, // only recovery pieces made by a newer version (`lost` names them)
        Checksums, // the checksum files forbid using the set: `checks` says why
        TooManyLost, // `lost` pieces and only `recoveryPieces` to rebuild them
        CannotWrite, // `name` cannot be written
        RebuildFailed, // `name`: what the rebuild found at fault
        NotPlaced, // `name` could not take its name
        RemakeFailed, // the recovery pieces could not be made again
        NoRoom, // the disk filled up while `name` was written back
    };
    Problem problem = Problem::None;
    QString name;
    SetChecksums checks;
    QStringList lost;
    int recoveryPieces = 0;
    QStringList rebuilt; // data pieces written back
    QStringList remade; // recovery pieces made again
};

// Writes the missing and damaged data pieces back as files from the recovery pieces,
// then makes missing or damaged recovery pieces again, so that the set can be passed
// on whole. Each piece appears under its name only once it is complete and checked; a
// damaged piece is replaced only if it is still the file that was found damaged, and
// a good piece is never touched. Completed with nothing in the report: the set was
// whole. `stop` is asked from the coding threads too, at any time: it must be safe
// to call from any thread.
RunOutcome RepairSet(SetAssessment& set, RepairReport& report, const std::function<bool()>& stop);

// The repair's failures in words; empty when there is none.
QString RepairProblemText(const RepairReport& report);
