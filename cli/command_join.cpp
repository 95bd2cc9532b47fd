// `sundra-cli join`: the pieces into a file, or to standard output.

#include "cli/commands.h"

#include "cli/cli_arguments.h"
#include "cli/cli_options.h"
#include "cli/cli_replies.h"
#include "cli/join_kit.h"
#include "cli/medium_asking.h"
#include "cli/terminal_progress.h"
#include "engine/checking/set_check.h"
#include "engine/checking/set_repair.h"
#include "engine/files/target_disk.h"
#include "engine/files/whole_range.h"
#include "engine/joining/join_run.h"
#include "engine/joining/media_join.h"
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
#include "text/number_text.h"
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

namespace {

// A failed join's exit status: 3 when the set failed its checks, 1 otherwise.
int JoinFailureStatus(const JoinReport& report)
{
    using Problem = JoinReport::Problem;
    switch (report.problem) {
    case Problem::Checksums:
    case Problem::PieceDamaged:
    case Problem::WholeFileDiffers:
    case Problem::CrcDiffers:
    case Problem::TooManyLost:
    case Problem::RebuildFailed:
    case Problem::PieceChanged: return kCliDamaged;
    // None and the output problems give 1; in this file the function is reached only after a
    // failed run, so None still exits as a failure.
    case Problem::None:
    case Problem::OutputFailed:
    case Problem::NoRoom:
    case Problem::NameTaken:
    case Problem::ReaderGone: return kCliFailed;
    }
    return kCliFailed;
}

// The look at the set before a join, which may read large recovery pieces whole:
// Ctrl+C and SIGTERM stop it (then the plan's set is not to be used), and a person
// watching the terminal sees what is being done meanwhile.
JoinPlan PlanOnTheCommandLine(JoinAsk ask, bool quiet)
{
    // Any stop the caller set is replaced: the plan ends early once a signal has been caught, and
    // callers check StopSignal before touching its set.
    ask.stop = [] { return TerminalProgress::StopSignal() != 0; };
    // Only a person at a terminal sees the line; quiet runs and a redirected standard error get
    // neither it nor the escape sequence below.
    const bool shown = !quiet && ::isatty(STDERR_FILENO) == 1;
    if (shown) {
        // No newline follows, so the carriage return and erase-line sequence after the plan can
        // wipe this line.
        std::fputs(TerminalText(RunTexts::CheckingPieces()).constData(), stderr);
        std::fflush(stderr);
    }
    JoinPlan plan = PlanJoin(ask);
    if (shown) {
        std::fputs("\r\033[K", stderr); // the line goes: the copy's progress takes its place
        std::fflush(stderr);
    }
    return plan;
}

// A join into standard output that failed: what the bytes sent are, and why.
int RefuseSent(const JoinReport& report)
{
    using Problem = JoinReport::Problem;
    // The bytes have already left on standard output, so a whole-file SHA-256 or CRC mismatch is
    // worded as sent bytes that differ, and a lack of room as no room to rebuild.
    const QString problem = report.problem == Problem::WholeFileDiffers
        ? EngineTexts::SentBytesDiffer(report.checks.sidecar)
        : report.problem == Problem::NoRoom ? EngineTexts::NoRoomToRebuild(report.target)
        : report.problem == Problem::CrcDiffers
        ? EngineTexts::SentBytesDiffer(report.checks.sidecar, EngineTexts::WholeSum::Crc32)
        : JoinProblemText(report);
    // For these three problems the reader is also told that the output so far is an exact prefix
    // of the file, as the help text promises.
    if (report.problem == Problem::PieceDamaged || report.problem == Problem::TooManyLost
        || report.problem == Problem::RebuildFailed)
        Say(QStringLiteral("what was sent before that piece is the file's exact beginning"));
    // An empty problem text falls back to the generic join failure, while the status is still
    // chosen by JoinFailureStatus.
    return Refuse(problem.isEmpty() ? RunTexts::JoinFailed() : problem, JoinFailureStatus(report));
}

// `join NAME.001 --stdout`: the joined bytes to standard output, nothing to disk.
int JoinToStdout(const QCommandLineParser& parser, const Options& o, const QString& argument)
{
    // Each of these options would write or remove files, which a join to standard output never
    // does.
    for (const CliOption* option : {&o.to, &o.remove, &o.trash}) {
        if (parser.isSet(*option))
            return Usage(
                QStringLiteral("--stdout writes no file: it does not take --%1").arg(option->Name()));
    }
    // A terminal on standard output would receive raw file bytes, so it is refused before any
    // planning.
    if (::isatty(STDOUT_FILENO) == 1)
        return Usage(
            QStringLiteral("--stdout sends the file's bytes: give it a pipe or a file, not a terminal"));
    qint64 buffer = 0;
    if (!ReadBuffer(parser, o, buffer))
        return Usage(QStringLiteral("--buffer takes a whole number of MB from 1 to %1").arg(kMaxBufferMB));
    const QString firstPiece = AbsolutePath(argument);
    const bool verify = !parser.isSet(o.noCheck);
    const QString folder = QFileInfo(firstPiece).absolutePath();
    // Quiet also when standard error is not a terminal, so a redirected log gets no progress
    // lines.
    const bool quiet = parser.isSet(o.quiet) || ::isatty(STDERR_FILENO) != 1;
    // Both folders are the pieces' folder; no file is written there, and findings about a target
    // are removed just below.
    JoinPlan plan = PlanOnTheCommandLine(
        {.firstPiece = firstPiece, .folder = folder, .targetFolder = folder, .verify = verify}, quiet);
    // A signal during planning leaves the plan unusable, so the run ends before its findings are
    // read.
    if (TerminalProgress::StopSignal() != 0)
        return Stopped();
    // Nothing is written: what the plan says about the joined file's name and room is moot.
    std::erase_if(plan.findings, [](const PlanFinding& finding) {
        return finding.what == Finding::TargetExists || finding.what == Finding::NotEnoughSpace
            || finding.what == Finding::TooLargeForDisk;
    });
    if (const int status = SettleFindings(plan.findings, parser.isSet(o.force), {}); status != kCliDone)
        return status;

    // The reader may stop reading at any time (| head): the join then ends quietly.
    std::signal(SIGPIPE, SIG_IGN);
    // Progress and the summary only for a person watching standard error.
    TerminalProgress progress(plan.set.Length(), quiet);
    JoinReport report;
    const RunOutcome outcome = RunJoinToStream({.firstPiece = firstPiece,
                                                   .outputFd = STDOUT_FILENO,
                                                   .bufferSize = buffer,
                                                   .verify = verify,
                                                   .set = plan.set,
                                                   .report = &report},
        progress);
    if (outcome == RunOutcome::Stopped)
        return Stopped();
    // Checked before the Failed branch: a reader that closed the pipe (| head) ends the run with
    // 128 + SIGPIPE and no message, the status a shell shows for a program killed by SIGPIPE.
    if (report.problem == JoinReport::Problem::ReaderGone)
        return 128 + SIGPIPE; // as cat ends
    if (outcome == RunOutcome::Failed)
        return RefuseSent(report);
    // Unlike the join into a file, the note on rebuilt pieces is also held back when standard
    // error is not a terminal, since quiet covers that case here.
    if (!report.rebuilt.isEmpty() && !quiet)
        Say(EngineTexts::RebuiltIntoJoined(report.rebuilt));
    QString done
        = QStringLiteral("Joined %1 to standard output").arg(CountOf(plan.set.PieceCount(), "piece"));
    const QString checked = JoinCheckWords(report, EngineTexts::Form::Clause);
    // With no checksum file the summary says that nothing checked the bytes, instead of leaving
    // the clause out as the other joins do.
    done += QStringLiteral("; ")
        + (checked.isEmpty() ? QStringLiteral("nothing checked them (no checksum file)") : checked);
    progress.Finish(done);
    return kCliDone;
}

// `join NAME.001` of a set split onto several disks: read disk after disk, asking for
// each next one; the joined file goes into --to FOLDER, or the current folder (never
// onto one of the set's disks unless --to says so).
int JoinFromDisks(const QCommandLineParser& parser, const Options& o, const QString& firstPiece)
{
    // Deleting, trashing or skipping the check are not offered for a set on several disks; each is
    // a usage error.
    for (const CliOption* option : {&o.remove, &o.trash, &o.noCheck}) {
        if (parser.isSet(*option))
            return Usage(QStringLiteral("a set on several disks is joined without --%1").arg(option->Name()));
    }
    // Without --next-medium the next disk is asked for at the terminal, which needs standard input
    // to be one; otherwise nothing could answer, so the run is refused up front with status 2.
    if (!parser.isSet(o.nextMedium) && !::isatty(STDIN_FILENO))
        return Refuse(QStringLiteral("%1 is on several disks: give --next-medium CMD to be asked for the "
                                     "next, or run the join on a terminal")
                          .arg(QFileInfo(firstPiece).fileName()),
            kCliUsage);
    qint64 buffer = 0;
    if (!ReadBuffer(parser, o, buffer))
        return Usage(QStringLiteral("--buffer takes a whole number of MB from 1 to %1").arg(kMaxBufferMB));
    // The default is the current folder, not the pieces' folder, which lies on a disk of the set.
    const QString folder = parser.isSet(o.to) ? AbsolutePath(parser.value(o.to)) : CurrentFolder();
    // Never onto a disk of the set unless asked: the current folder may be on one.
    if (!parser.isSet(o.to) && DeviceOf(folder) == DeviceOf(QFileInfo(firstPiece).absolutePath()))
        return Usage(QStringLiteral("the current folder is on a disk of the set: give --to FOLDER"));
    const QString name = SetFiles::OfFirstPiece(firstPiece).BaseName();
    const QString target = QDir(folder).filePath(name);
    // No plan is made for this join, so an existing target is checked here directly; --force lets
    // RunMediaJoin replace it.
    if (QFileInfo::exists(target) && !parser.isSet(o.force))
        return Refuse(QStringLiteral("%1 already exists; --force replaces it").arg(target));
    // The medium file gives the total length for progress and the piece count for the summary;
    // when it cannot be read, progress starts from 0 and a failed run names that file.
    const auto length = ReadMediumFile(SetFiles::OfFirstPiece(firstPiece).Medium());
    TerminalProgress progress(length ? length->length : 0, parser.isSet(o.quiet));
    JoinReport report;
    // Each next disk is asked for by the given command, or else by a prompt that shares the
    // progress line.
    const RunOutcome outcome
        = RunMediaJoin({.firstPiece = firstPiece,
                           .targetPath = target,
                           .bufferSize = buffer,
                           .ask = parser.isSet(o.nextMedium) ? AskByCommand(parser.value(o.nextMedium))
                                                             : AskAtTerminal(progress),
                           .replace = parser.isSet(o.force),
                           .report = &report},
            progress);
    // Stopped without a signal means the disk asked for was not supplied; that is a plain failure
    // with status 1, not 128 + a signal.
    if (outcome == RunOutcome::Stopped)
        return TerminalProgress::StopSignal() != 0
            ? Stopped()
            : Refuse(QStringLiteral("stopped: the disk asked for was not given; "
                                    "nothing of the join is left"));
    if (outcome == RunOutcome::Failed) {
        // When the medium file could not be read, the message names it instead of the report's
        // problem.
        const QString problem = !length
            ? QStringLiteral("%1 is not a readable medium file of this set")
                  .arg(SetFiles::NameOf(SetFiles::OfFirstPiece(firstPiece).Medium()))
            : JoinProblemText(report);
        if (problem.isEmpty())
            return Refuse(RunTexts::JoinFailed());
        return Refuse(problem, JoinFailureStatus(report));
    }
    if (!report.rebuilt.isEmpty())
        Say(EngineTexts::RebuiltIntoJoined(report.rebuilt));
    QString done = QStringLiteral("Joined %1 into %2").arg(CountOf(length->pieces, "piece"), name);
    const QString checked = JoinCheckWords(report, EngineTexts::Form::Clause);
    if (!checked.isEmpty())
        done += QStringLiteral("; ") + checked;
    progress.Finish(done);
    return kCliDone;
}

} // namespace

int Join(const QCommandLineParser& parser, const Options& o, const QString& argument)
{
    // Checked before --stdout is routed, since a join to standard output has no way to ask for
    // disks.
    if (parser.isSet(o.toStdout) && parser.isSet(o.nextMedium))
        return Usage(QStringLiteral("--stdout cannot join a set on several disks: give --to FOLDER"));
    if (parser.isSet(o.toStdout))
        return JoinToStdout(parser, o, argument);
    const QString firstPiece = AbsolutePath(argument);
    // A medium file beside the first piece sends the join down the disk-by-disk path, which makes
    // no plan of its own.
    if (IsOnSeveralDisks(firstPiece))
        return JoinFromDisks(parser, o, firstPiece);
    // --next-medium has no use for a set on one disk and is refused rather than ignored.
    if (parser.isSet(o.nextMedium))
        return Usage(
            QStringLiteral("--next-medium goes with a set on several disks (NAME.medium beside NAME.001)"));
    const QString folder
        = parser.isSet(o.to) ? AbsolutePath(parser.value(o.to)) : QFileInfo(firstPiece).absolutePath();
    if (parser.isSet(o.remove) && parser.isSet(o.trash))
        return Usage(QStringLiteral("--delete and --trash do not go together"));
    qint64 buffer = 0;
    if (!ReadBuffer(parser, o, buffer))
        return Usage(QStringLiteral("--buffer takes a whole number of MB from 1 to %1").arg(kMaxBufferMB));
    const bool verify = !parser.isSet(o.noCheck);
    // The plan names the target and whether it replaces a file, and gives the set that the run
    // then joins; its findings are settled before anything is written.
    const JoinPlan plan = PlanOnTheCommandLine(
        {.firstPiece = firstPiece, .folder = folder, .targetFolder = folder, .verify = verify},
        parser.isSet(o.quiet));
    if (TerminalProgress::StopSignal() != 0)
        return Stopped();
    if (const int status = SettleFindings(plan.findings, parser.isSet(o.force), {}); status != kCliDone)
        return status;

    // --delete and --trash both mean the pieces go away after the join, and that also decides
    // whether the joined file must be flushed before it is closed.
    const bool deletePieces = parser.isSet(o.remove) || parser.isSet(o.trash);
    TerminalProgress progress(plan.set.Length(), parser.isSet(o.quiet));
    JoinReport report;
    const JoinRequest request {.firstPiece = firstPiece,
        .bufferSize = buffer,
        .syncBeforeClose = plan.MustFlush(deletePieces),
        .set = plan.set,
        .report = &report,
        .verify = verify,
        .targetPath = plan.target,
        .replacing = plan.replacing};
    const RunOutcome outcome = RunJoin(request, progress);
    if (outcome == RunOutcome::Stopped)
        return Stopped();
    if (outcome == RunOutcome::Failed) {
        const QString problem = JoinProblemText(report);
        if (problem.isEmpty())
            return Refuse(RunTexts::JoinFailed());
        return Refuse(problem, JoinFailureStatus(report));
    }
    if (!report.rebuilt.isEmpty())
        Say(EngineTexts::RebuiltIntoJoined(report.rebuilt));
    // Reached only after a complete join; the pieces go either for good or to the Trash.
    if (deletePieces)
        DeleteJoinedPieces(
            plan, report, parser.isSet(o.trash) ? RemoveHow::ToTrash : RemoveHow::Permanently, progress);
    QString done = QStringLiteral("Joined %1 into %2")
                       .arg(CountOf(plan.set.PieceCount(), "piece"), QFileInfo(plan.target).fileName());
    const QString checked = JoinCheckWords(report, EngineTexts::Form::Clause);
    if (!checked.isEmpty())
        done += QStringLiteral("; ") + checked;
    progress.Finish(done);
    // A set kept is told what is still wrong with it on disk.
    const LostOnDisk lost = deletePieces ? LostOnDisk() : RebuiltPiecesOnDisk(report, plan.firstPiece);
    // One piece in all, damaged or missing, takes "it", and any more take "them": 1 damaged and 0
    // missing gives "writes it back", while 1 and 1 gives "writes them back".
    if (lost.Any())
        Say(EngineTexts::StillLostOnDisk(lost.damaged, lost.missing)
            + (lost.damaged.size() + lost.missing.size() == 1
                    ? QStringLiteral(" sundra-cli repair %1 writes it back.")
                    : QStringLiteral(" sundra-cli repair %1 writes them back."))
                  .arg(QFileInfo(plan.firstPiece).fileName()));
    return kCliDone;
}
