#pragma once

// The repair (`sundra-cli repair`), acting on the set's one assessment: it writes back
// what the recovery pieces can give. The front ends only word what it finds.

#include "engine/pieces/set_checksums.h"
#include "engine/sets/set_assessment.h"
#include "engine/work/load_loop.h"

#include <QString>
#include <QStringList>

#include <functional>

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
        // Recovery pieces (`lost` names them) not made again: another user's file
        // stands in each one's place, and is not this repair's to replace.
        NotRemade,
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
