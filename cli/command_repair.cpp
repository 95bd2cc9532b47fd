// `sundra-cli repair`: lost pieces written back, recovery pieces made again.

#include "cli/commands.h"

#include "cli/cli_arguments.h"
#include "cli/cli_options.h"
#include "cli/cli_replies.h"
#include "cli/join_kit.h"
#include "cli/terminal_progress.h"
#include "engine/checking/set_check.h"
#include "engine/checking/set_repair.h"
#include "engine/files/whole_range.h"
#include "engine/joining/join_run.h"
#include "engine/joining/set_removal.h"
#include "engine/joining/stream_join.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/engine_texts.h"
#include "engine/pieces/piece_files.h"
#include "engine/pieces/set_checksums.h"
#include "engine/planning/run_plan.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/sets/set_assessment.h"
#include "engine/splitting/split_run.h"
#include "engine/splitting/stream_split.h"
#include "text/native_path.h"
#include "text/path_parts.h"
#include "text/run_texts.h"
#include "text/version.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include <unistd.h>

// Writes lost or damaged pieces back from the recovery pieces, and makes lost or
// damaged recovery pieces again.
int Repair(const QString& argument)
{
    const QString base = SetFiles::Of(AbsolutePath(argument), SetFiles::Accept::FirstPiece).Base();
    // A medium file beside the base marks one disk of a set spread over several disks. Repair
    // refuses it and names the first piece, since one disk alone is not the whole set.
    if (QFileInfo(SetFiles(base).Medium()).isFile())
        return Refuse(RunTexts::OnSeveralDisks(SetFiles::NameOf(SetFiles(base).Piece(1))));
    // The set is assessed the way verify assesses it, reading the checksum file and checking the
    // recovery lines now, so repair and verify work from the same view of the set.
    SetAssessment set = AssessSet(PieceFilePath(base, 1), SetChecks::Read, Recovery::Lines::CheckNow);
    // The handlers go in before the run so that the callback given to RepairSet sees a nonzero
    // StopSignal once a stop arrives.
    TerminalProgress::CatchStopSignals();
    RepairReport report;
    const RunOutcome outcome = RepairSet(set, report, [] { return TerminalProgress::StopSignal() != 0; });
    // Pieces written back before a stop or a failure stay: they are whole and checked.
    if (!report.rebuilt.isEmpty())
        std::printf("%s\n", TerminalText(EngineTexts::Rebuilt(report.rebuilt)).constData());
    // A stop after some pieces were rebuilt exits with 128 plus the signal number; SIGINT (2)
    // gives 130. With nothing rebuilt, Stopped() answers instead.
    if (outcome == RunOutcome::Stopped && !report.rebuilt.isEmpty()) {
        Say(QStringLiteral("stopped before the recovery pieces were made again"));
        return 128 + TerminalProgress::StopSignal();
    }
    if (outcome == RunOutcome::Stopped)
        return Stopped();
    if (outcome == RunOutcome::Failed) {
        // These problems mean the set itself is at fault and end with kCliDamaged. Any other
        // failure ends with kCliFailed.
        const bool damaged = report.problem == RepairReport::Problem::TooManyLost
            || report.problem == RepairReport::Problem::RebuildFailed
            || report.problem == RepairReport::Problem::Checksums
            || report.problem == RepairReport::Problem::WholeFileDiffers
            || report.problem == RepairReport::Problem::RecoveryDamaged;
        return Refuse(RepairProblemText(report), damaged ? kCliDamaged : kCliFailed);
    }
    // Remade recovery pieces are reported only after a completed run, because the stop and failure
    // paths above return first.
    if (!report.remade.isEmpty())
        std::printf("%s\n", TerminalText(EngineTexts::RemadeRecovery(report.remade)).constData());
    // When nothing was rebuilt and nothing remade, the set needed no repair, and the run still
    // ends with kCliDone.
    if (report.rebuilt.isEmpty() && report.remade.isEmpty())
        std::printf(
            "%s\n", TerminalText(EngineTexts::NothingToRepair(QFileInfo(base).fileName())).constData());
    return kCliDone;
}
