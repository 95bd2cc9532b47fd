// `sundra-cli split`: a file, or standard input, into pieces.

#include "cli/commands.h"

#include "cli/cli_arguments.h"
#include "cli/cli_options.h"
#include "cli/cli_replies.h"
#include "cli/join_kit.h"
#include "cli/medium_asking.h"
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
#include "text/number_text.h"
#include "text/path_parts.h"
#include "text/run_texts.h"
#include "text/transfer_rate.h"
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

// The piece size from --size, or worked out from --pieces; a refusal's status, or
// kCliDone.
int ReadPieceSize(
    const QCommandLineParser& parser, const Options& o, const QString& source, qint64& pieceSize)
{
    const qint64 length = FileLength(source);
    if (parser.isSet(o.size)) {
        const auto size = ParseSize(parser.value(o.size));
        if (!size)
            return Refuse(RunTexts::InvalidPieceSize(), kCliUsage);
        pieceSize = *size;
    } else {
        bool ok = false;
        const qint64 count = parser.value(o.pieces).toLongLong(&ok);
        if (!ok || count < 1)
            return Refuse(RunTexts::InvalidPieceSize(), kCliUsage);
        if (count > kMaxPieces)
            return Refuse(RunTexts::TooManyPieces(), kCliUsage);
        const auto size = PieceSizeForCount(length, count);
        if (!size)
            return Refuse(count == 1 ? RunTexts::SizeTooLarge()
                                     : QStringLiteral("%1 cannot be cut into exactly %2 pieces")
                                           .arg(QFileInfo(source).fileName())
                                           .arg(count),
                kCliUsage);
        pieceSize = *size;
    }
    return kCliDone;
}

// --recovery's count, and a name short enough for the kit's files when --kit is given.
int ReadRecoveryAndKit(const QCommandLineParser& parser, const Options& o, const QString& name, int& recovery)
{
    // "medium": worked out from the first disk, once the piece size is known.
    if (parser.isSet(o.recovery) && parser.value(o.recovery) == QLatin1String("medium")) {
        if (!parser.isSet(o.media))
            return Usage(QStringLiteral("--recovery medium goes with --media"));
    } else if (parser.isSet(o.recovery)) {
        bool ok = false;
        recovery = parser.value(o.recovery).toInt(&ok);
        if (!ok || recovery < 0)
            return Usage(QStringLiteral(
                "--recovery takes a whole number from 0 to the number of pieces, or medium with --media"));
    }
    // The kit's names are the longest a split writes (".join.cmd"): refused before
    // anything is written rather than after the pieces.
    constexpr qint64 kKitSuffix = 9;
    constexpr qint64 kLongestName = 255;
    if (parser.isSet(o.kit) && NativePath(name).size() > kLongestName - kKitSuffix)
        return Refuse(EngineTexts::NameTooLong(kLongestName - kKitSuffix));
    if (parser.isSet(o.kit) && !KitCanName(name))
        return Refuse(KitCannotName());
    return kCliDone;
}

// How a split of a file or of standard input ends on the command line.
struct SplitEnding {
    RunOutcome outcome;
    QString problem; // the failure's words, when the engine knows them
    const PieceSet& written; // what the run put in place, pieces first
    bool checksumFileKept;
    QString base; // the pieces' base
    QString what; // "v.iso", "standard input"
    qint64 pieces;
    int recovery;
    const std::vector<FilledMedium>& media; // a split onto several disks: those finished
    bool asking = false; // onto several disks
    bool checksums = true; // the split writes checksum files
};

// "film.bin.001 to film.bin.004" for a disk's pieces (those of one split are in a run).
QString Holding(const QString& base, const std::vector<int>& numbers, bool recovery)
{
    if (numbers.empty())
        return QString();
    const SetFiles files(base);
    const auto name
        = [&](int n) { return SetFiles::NameOf(recovery ? files.RecoveryPiece(n) : files.Piece(n)); };
    if (numbers.size() == 1)
        return name(numbers.front());
    return QStringLiteral("%1 to %2").arg(name(numbers.front()), name(numbers.back()));
}

// What each disk of a split onto several holds, one line each.
void SayDisks(const std::vector<FilledMedium>& media, const QString& base)
{
    int disk = 1;
    for (const FilledMedium& medium : media) {
        QStringList held;
        for (const QString& part :
            {Holding(base, medium.pieces, false), Holding(base, medium.recovery, true)}) {
            if (!part.isEmpty())
                held << part;
        }
        Say(QStringLiteral("Disk %1 (%2): %3")
                .arg(disk++)
                .arg(medium.folder, held.join(QStringLiteral(", "))));
    }
}

int EndSplit(
    const SplitEnding& end, const QCommandLineParser& parser, const Options& o, TerminalProgress& progress)
{
    if (end.outcome != RunOutcome::Completed) {
        // Nothing of a stopped or failed run stays: a partial set would pass for a whole one.
        // Onto several disks, only what is on the disk written now goes: those finished
        // hold complete pieces, with their checksum lines.
        DiscardSplitPieces(end.written, progress);
        if (!end.media.empty()) {
            Say(end.checksums
                    ? QStringLiteral("The disks filled before stay as they are: each holds complete "
                                     "pieces, and `sha256sum -c %1` there checks them:")
                          .arg(SetFiles::NameOf(SetFiles(end.base).Checksums()))
                    : QStringLiteral("The disks filled before stay as they are, each with complete pieces:"));
            SayDisks(end.media, end.base);
        }
        // Stopped at the question for the next disk (the command's status, or the end
        // of the prompt's input), not by a signal.
        if (end.outcome == RunOutcome::Stopped && end.asking && TerminalProgress::StopSignal() == 0)
            return Refuse(QStringLiteral("stopped: no disk %1 was given").arg(end.media.size() + 1));
        if (end.outcome == RunOutcome::Stopped && !end.media.empty()) {
            Say(QStringLiteral("stopped; of the disk written last nothing is left"));
            return 128 + TerminalProgress::StopSignal();
        }
        if (end.outcome == RunOutcome::Stopped)
            return Stopped();
        return Refuse(end.problem.isEmpty() ? RunTexts::SplitFailed() : end.problem);
    }
    if (end.checksumFileKept)
        Say(QStringLiteral("%1 was already there and is kept as it was; the pieces have no checksum file of "
                           "their own")
                .arg(QFileInfo(SetFiles(end.base).Checksums()).fileName()));
    progress.Finish(end.recovery > 0
            ? QStringLiteral("Split %1 into %2 + %3 recovery")
                  .arg(end.what, CountOf(end.pieces, "piece"))
                  .arg(end.recovery)
            : QStringLiteral("Split %1 into %2").arg(end.what, CountOf(end.pieces, "piece")));
    if (!parser.isSet(o.quiet))
        SayDisks(end.media, end.base);
    if (parser.isSet(o.kit)) {
        PieceSet pieces(end.written.begin(), end.written.begin() + end.pieces);
        return WriteKitFor(end.base, pieces, parser.isSet(o.quiet));
    }
    return kCliDone;
}

// --media and what goes with it: a way to ask for the next disk, and no kit (a kit
// joins pieces that stand together).
int CheckMediaOptions(const QCommandLineParser& parser, const Options& o)
{
    if (!parser.isSet(o.media)) {
        if (parser.isSet(o.nextMedium))
            return Usage(QStringLiteral("--next-medium goes with --media"));
        return kCliDone;
    }
    if (parser.isSet(o.kit))
        return Usage(QStringLiteral("--kit cannot go with --media: a kit joins pieces that stand together"));
    if (!parser.isSet(o.to))
        return Usage(QStringLiteral("--media needs --to FOLDER, the first disk"));
    if (!parser.isSet(o.nextMedium) && !::isatty(STDIN_FILENO))
        return Refuse(
            QStringLiteral("--media asks for each next disk: give --next-medium CMD, or run it on a "
                           "terminal"),
            kCliUsage);
    return kCliDone;
}

// The split of standard input: `split - --name NAME --size SIZE`.
int SplitStream(const QCommandLineParser& parser, const Options& o)
{
    if (parser.isSet(o.media) || parser.isSet(o.nextMedium))
        return Usage(QStringLiteral("--media splits a file onto several disks, not standard input"));
    if (!parser.isSet(o.name))
        return Usage(QStringLiteral("splitting standard input (-) needs --name NAME for the pieces"));
    const QString name = parser.value(o.name);
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return Usage(QStringLiteral("--name takes a file name, not a path; the folder is --to"));
    if (parser.isSet(o.pieces))
        return Usage(QStringLiteral(
            "--pieces cannot cut standard input: its length is known only at its end; give --size"));
    if (!parser.isSet(o.size))
        return Usage(QStringLiteral("give the piece size with --size"));
    const auto pieceSize = ParseSize(parser.value(o.size));
    if (!pieceSize)
        return Refuse(RunTexts::InvalidPieceSize(), kCliUsage);
    qint64 buffer = 0;
    if (!ReadBuffer(parser, o, buffer))
        return Usage(QStringLiteral("--buffer takes a whole number of MB from 1 to %1").arg(kMaxBufferMB));
    int recovery = 0;
    if (const int status = ReadRecoveryAndKit(parser, o, name, recovery); status != kCliDone)
        return status;
    const QString folder = parser.isSet(o.to) ? AbsolutePath(parser.value(o.to)) : CurrentFolder();
    SplitPlan plan = PlanStreamSplit(name, folder, *pieceSize, recovery);
    // Standard input may be a file that bears one of the old pieces' names: it stays.
    plan.source = QStringLiteral("/proc/self/fd/0");
    if (const int status = SettleFindings(plan.findings, parser.isSet(o.force), [&] { RemoveOldSet(plan); });
        status != kCliDone)
        return status;

    TerminalProgress progress(0, parser.isSet(o.quiet));
    PieceSet written;
    StreamSplitReport report;
    const RunOutcome outcome = RunStreamSplit({.inputFd = STDIN_FILENO,
                                                  .piecesBase = plan.piecesBase,
                                                  .pieceSize = *pieceSize,
                                                  .bufferSize = buffer,
                                                  .checksums = !parser.isSet(o.noChecksum),
                                                  .recovery = recovery,
                                                  .written = &written,
                                                  .report = &report},
        progress);
    return EndSplit({.outcome = outcome,
                        .problem = StreamSplitProblemText(report),
                        .written = written,
                        .checksumFileKept = report.checksumFileKept,
                        .base = plan.piecesBase,
                        .what = QStringLiteral("standard input"),
                        .pieces = report.pieces,
                        .recovery = recovery,
                        .media = {}},
        parser, o, progress);
}

} // namespace

int Split(const QCommandLineParser& parser, const Options& o, const QString& argument)
{
    if (argument == QLatin1String("-"))
        return SplitStream(parser, o);
    const QString source = AbsolutePath(argument);
    if (!PathNamesRegularFile(source))
        return Refuse(RunTexts::SplitFileMissing());
    const QString folder
        = parser.isSet(o.to) ? AbsolutePath(parser.value(o.to)) : QFileInfo(source).absolutePath();
    if (parser.isSet(o.size) == parser.isSet(o.pieces))
        return Usage(
            QStringLiteral("give the piece size with --size, or the number of pieces with --pieces"));
    qint64 buffer = 0;
    if (!ReadBuffer(parser, o, buffer))
        return Usage(QStringLiteral("--buffer takes a whole number of MB from 1 to %1").arg(kMaxBufferMB));

    const qint64 length = FileLength(source);
    qint64 pieceSize = 0;
    if (const int status = ReadPieceSize(parser, o, source, pieceSize); status != kCliDone)
        return status;

    int recovery = 0;
    if (const int status = ReadRecoveryAndKit(parser, o, QFileInfo(source).fileName(), recovery);
        status != kCliDone)
        return status;
    const bool media = parser.isSet(o.media);
    if (const int status = CheckMediaOptions(parser, o); status != kCliDone)
        return status;
    // A disk's worth of recovery pieces, and no more files of the set on any disk: any
    // one lost disk can be rebuilt. Said before a byte is written.
    const bool oneDisk = media && parser.value(o.recovery) == QLatin1String("medium");
    if (oneDisk) {
        recovery = RecoveryForOneMedium(length, pieceSize, folder);
        Say(QStringLiteral("%1, one disk's worth (%2): any one lost disk can be rebuilt")
                .arg(CountOf(recovery, "recovery piece"),
                    ReadableSize(qint64(recovery)
                        * Recovery::PieceBytes(PieceCount(length, pieceSize), recovery, pieceSize))));
    }
    SplitPlan plan = PlanSplit({.source = source,
        .folder = folder,
        .pieceSize = pieceSize,
        .piecesFolder = folder,
        .recovery = recovery});
    // Onto several disks the room is the next disk's to give.
    if (media)
        std::erase_if(plan.findings,
            [](const PlanFinding& finding) { return finding.what == Finding::NotEnoughSpace; });
    if (const int status = SettleFindings(plan.findings, parser.isSet(o.force), [&] { RemoveOldSet(plan); });
        status != kCliDone)
        return status;

    TerminalProgress progress(
        length, parser.isSet(o.quiet), SplitProgressPasses(length, pieceSize, plan.recovery));
    PieceSet written;
    SplitReport report;
    const SplitRequest request {.sourcePath = source,
        .pieceSize = pieceSize,
        .bufferSize = buffer,
        .written = &written,
        .checksums = !parser.isSet(o.noChecksum),
        .piecesBase = plan.piecesBase,
        .report = &report,
        .recovery = plan.recovery,
        .nextMedium = !media             ? NextMedium()
            : parser.isSet(o.nextMedium) ? AskByCommand(parser.value(o.nextMedium))
                                         : AskAtTerminal(progress),
        .atMostPerMedium = oneDisk ? plan.recovery : 0};
    const RunOutcome outcome = RunSplit(request, progress);
    return EndSplit({.outcome = outcome,
                        .problem = SplitProblemText(report),
                        .written = written,
                        .checksumFileKept = report.checksumFileKept,
                        .base = plan.piecesBase,
                        .what = QFileInfo(source).fileName(),
                        .pieces = plan.pieceCount,
                        .recovery = plan.recovery,
                        .media = report.media,
                        .asking = media,
                        .checksums = !parser.isSet(o.noChecksum)},
        parser, o, progress);
}
