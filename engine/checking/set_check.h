#pragma once

// The set check (`sundra-cli verify`), acting on the set's one assessment: it reads
// every byte and writes nothing. The front ends only word what it finds. The repair,
// which writes back what the recovery pieces can give, is set_repair.h.

#include "engine/sets/set_assessment.h"
#include "engine/work/engine_observer.h"
#include "engine/work/load_loop.h"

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
