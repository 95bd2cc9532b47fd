#include "cli/cli_commands.h"

#include "cli/cli_arguments.h"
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

namespace {

// The copy buffer when none is given: the window's first-run value.
constexpr qint64 kDefaultBufferMB = 4;
constexpr qint64 kMaxBufferMB = 1024;
constexpr qint64 kMiB = 1048576;

struct Options {
    QCommandLineOption size {QStringLiteral("size"), QString(), QStringLiteral("size")};
    QCommandLineOption pieces {QStringLiteral("pieces"), QString(), QStringLiteral("count")};
    QCommandLineOption to {QStringLiteral("to"), QString(), QStringLiteral("folder")};
    QCommandLineOption buffer {QStringLiteral("buffer"), QString(), QStringLiteral("MB")};
    QCommandLineOption noChecksum {QStringLiteral("no-checksum")};
    QCommandLineOption kit {QStringLiteral("kit")};
    QCommandLineOption force {QStringLiteral("force")};
    QCommandLineOption noCheck {QStringLiteral("no-check")};
    QCommandLineOption recovery {QStringLiteral("recovery"), QString(), QStringLiteral("count")};
    QCommandLineOption name {QStringLiteral("name"), QString(), QStringLiteral("name")};
    QCommandLineOption toStdout {QStringLiteral("stdout")};
    QCommandLineOption remove {QStringLiteral("delete")};
    QCommandLineOption trash {QStringLiteral("trash")};
    QCommandLineOption quiet {QStringLiteral("quiet")};
    QCommandLineOption help {{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version {QStringLiteral("version")};
};

void Say(const QString& message)
{
    std::fprintf(stderr, "sundra-cli: %s\n", TerminalText(message).constData());
}

int Usage(const QString& message)
{
    Say(message);
    std::fprintf(stderr, "Try 'sundra-cli --help'.\n");
    return kCliUsage;
}

int Refuse(const QString& message, int status = kCliFailed)
{
    Say(message);
    return status;
}

int Stopped()
{
    Say(QStringLiteral("stopped; nothing of the run is left"));
    return 128 + TerminalProgress::StopSignal();
}

bool ReadBuffer(const QCommandLineParser& parser, const Options& o, qint64& bytes)
{
    bytes = kDefaultBufferMB * kMiB;
    if (!parser.isSet(o.buffer))
        return true;
    bool ok = false;
    const qint64 mb = parser.value(o.buffer).toLongLong(&ok);
    if (!ok || mb < 1 || mb > kMaxBufferMB)
        return false;
    bytes = mb * kMiB;
    return true;
}

// The whole file's SHA-256 for the kit: from the checksum file when it has the line,
// else worked out from the pieces.
QByteArray WholeFileSha256(const QString& base, const PieceSet& pieces)
{
    const QString name = QFileInfo(base).fileName();
    if (const auto listed = ReadChecksumFile(ChecksumFilePath(base))) {
        for (const ChecksumEntry& entry : *listed) {
            if (entry.name == name)
                return entry.hex;
        }
    }
    Sha256 whole;
    for (const PieceStamp& piece : pieces) {
        RawFile file = RawFile::OpenForReading(piece.path);
        if (!file.IsOpen()
            || !ReadRange(
                file.Descriptor(), 0, file.Length(), [&](const char* data, qint64 n) { whole.Add(data, n); }))
            return QByteArray();
    }
    return whole.HexAndReset();
}

int WriteKitFor(const QString& base, const PieceSet& pieces, bool quiet)
{
    KitSet set;
    set.name = QFileInfo(base).fileName();
    for (const PieceStamp& piece : pieces)
        set.pieces << QFileInfo(piece.path).fileName();
    if (!KitCanName(set.name))
        return Refuse(KitCannotName());
    set.sha256 = WholeFileSha256(base, pieces);
    // Each piece's own line, when the checksum file lists the pieces: the kit then
    // names a bad piece before joining.
    if (const auto listed = ReadChecksumFile(ChecksumFilePath(base))) {
        for (const QString& piece : set.pieces) {
            const auto line = std::find_if(listed->begin(), listed->end(),
                [&](const ChecksumEntry& entry) { return entry.name == piece; });
            if (line == listed->end()) {
                set.pieceSha256.clear();
                break;
            }
            set.pieceSha256 << line->hex;
        }
    }
    for (const int n : Recovery::NumbersPresent(base))
        set.recovery << QFileInfo(Recovery::PiecePath(base, n)).fileName();
    if (set.sha256.isEmpty() || !WriteKit(base, set))
        return Refuse(QStringLiteral("the join kit could not be written beside the pieces"));
    if (!quiet)
        std::fprintf(stderr, "Wrote %s.join.sh and %s.join.cmd\n", TerminalText(set.name).constData(),
            TerminalText(set.name).constData());
    return kCliDone;
}

// A plan's findings on the command line: nothing is asked, so a question is refused
// with the option that answers it, unless that option was given.
int SettleFindings(
    const std::vector<PlanFinding>& findings, bool force, const std::function<void()>& afterYes)
{
    for (const PlanFinding& finding : findings) {
        if (finding.IsQuestion() && force) {
            if (finding.what == Finding::PiecesExist && afterYes)
                afterYes();
            continue;
        }
        switch (finding.what) {
        case Finding::PiecesExist:
            return Refuse(EngineTexts::PiecesAlreadyExist() + QStringLiteral("; use --force to delete them"));
        case Finding::UnevenPiece:
            return Refuse(EngineTexts::UnevenPieceFound(finding.name, finding.larger)
                    + QStringLiteral("; use --force to join anyway"),
                kCliDamaged);
        case Finding::TargetExists:
            return Refuse(RunTexts::TargetExists() + QStringLiteral("; use --force to overwrite it"));
        case Finding::NotEnoughSpace:
            return Refuse(FindingText(finding, EngineTexts::Form::Clause)
                + QStringLiteral("; use --force to go on anyway"));
        case Finding::InvalidPieceSize: return Refuse(RunTexts::SizeTooLarge(), kCliUsage);
        case Finding::TooManyPieces: return Refuse(RunTexts::TooManyPieces(), kCliUsage);
        case Finding::TooManyRecoveryPieces: return Refuse(FindingText(finding), kCliUsage);
        case Finding::PieceMissing:
        case Finding::TooManyLost:
        case Finding::RecoveryTooNew:
        case Finding::ChecksumsRefuse: return Refuse(FindingText(finding), kCliDamaged);
        default: return Refuse(FindingText(finding));
        }
    }
    return kCliDone;
}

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
    if (parser.isSet(o.recovery)) {
        bool ok = false;
        recovery = parser.value(o.recovery).toInt(&ok);
        if (!ok || recovery < 0)
            return Usage(QStringLiteral("--recovery takes a whole number from 0 to the number of pieces"));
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
};
int EndSplit(
    const SplitEnding& end, const QCommandLineParser& parser, const Options& o, TerminalProgress& progress)
{
    if (end.outcome != RunOutcome::Completed) {
        // Nothing of a stopped or failed run stays: a partial set would pass for a whole one.
        DiscardSplitPieces(end.written, progress);
        if (end.outcome == RunOutcome::Stopped)
            return Stopped();
        return Refuse(end.problem.isEmpty() ? RunTexts::SplitFailed() : end.problem);
    }
    if (end.checksumFileKept)
        Say(QStringLiteral("%1 was already there and is kept as it was; the pieces have no checksum file of "
                           "their own")
                .arg(QFileInfo(ChecksumFilePath(end.base)).fileName()));
    progress.Finish(end.recovery > 0
            ? QStringLiteral("Split %1 into %2 pieces + %3 recovery")
                  .arg(end.what)
                  .arg(end.pieces)
                  .arg(end.recovery)
            : QStringLiteral("Split %1 into %2 pieces").arg(end.what).arg(end.pieces));
    if (parser.isSet(o.kit)) {
        PieceSet pieces(end.written.begin(), end.written.begin() + end.pieces);
        return WriteKitFor(end.base, pieces, parser.isSet(o.quiet));
    }
    return kCliDone;
}

// The split of standard input: `split - --name NAME --size SIZE`.
int SplitStream(const QCommandLineParser& parser, const Options& o)
{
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
                        .recovery = recovery},
        parser, o, progress);
}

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
    const SplitPlan plan = PlanSplit({.source = source,
        .folder = folder,
        .pieceSize = pieceSize,
        .piecesFolder = folder,
        .recovery = recovery});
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
        .recovery = plan.recovery};
    const RunOutcome outcome = RunSplit(request, progress);
    return EndSplit({.outcome = outcome,
                        .problem = SplitProblemText(report),
                        .written = written,
                        .checksumFileKept = report.checksumFileKept,
                        .base = plan.piecesBase,
                        .what = QFileInfo(source).fileName(),
                        .pieces = plan.pieceCount,
                        .recovery = recovery},
        parser, o, progress);
}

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
    case Problem::None:
    case Problem::NoRoom:
    case Problem::NameTaken:
    case Problem::ReaderGone: return kCliFailed;
    }
    return kCliFailed;
}

// `join NAME.001 --stdout`: the joined bytes to standard output, nothing to disk.
int JoinToStdout(const QCommandLineParser& parser, const Options& o, const QString& argument)
{
    for (const QCommandLineOption* option : {&o.to, &o.remove, &o.trash}) {
        if (parser.isSet(*option))
            return Usage(QStringLiteral("--stdout writes no file: it does not take --%1")
                             .arg(option->names().constLast()));
    }
    if (::isatty(STDOUT_FILENO) == 1)
        return Usage(
            QStringLiteral("--stdout sends the file's bytes: give it a pipe or a file, not a terminal"));
    qint64 buffer = 0;
    if (!ReadBuffer(parser, o, buffer))
        return Usage(QStringLiteral("--buffer takes a whole number of MB from 1 to %1").arg(kMaxBufferMB));
    const QString firstPiece = AbsolutePath(argument);
    const bool verify = !parser.isSet(o.noCheck);
    const QString folder = QFileInfo(firstPiece).absolutePath();
    JoinPlan plan
        = PlanJoin({.firstPiece = firstPiece, .folder = folder, .targetFolder = folder, .verify = verify});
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
    const bool quiet = parser.isSet(o.quiet) || ::isatty(STDERR_FILENO) != 1;
    TerminalProgress progress(plan.set.length, quiet);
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
    if (report.problem == JoinReport::Problem::ReaderGone)
        return 128 + SIGPIPE; // as cat ends
    if (outcome == RunOutcome::Failed) {
        const QString problem = report.problem == JoinReport::Problem::WholeFileDiffers
            ? EngineTexts::SentBytesDiffer(report.checks.sidecar)
            : report.problem == JoinReport::Problem::CrcDiffers
            ? EngineTexts::SentBytesDiffer(report.checks.sidecar, EngineTexts::WholeSum::Crc32)
            : JoinProblemText(report);
        if (report.problem == JoinReport::Problem::PieceDamaged
            || report.problem == JoinReport::Problem::TooManyLost
            || report.problem == JoinReport::Problem::RebuildFailed)
            Say(QStringLiteral("what was sent before that piece is the file's exact beginning"));
        return Refuse(problem.isEmpty() ? RunTexts::JoinFailed() : problem, JoinFailureStatus(report));
    }
    if (!report.rebuilt.isEmpty() && !quiet)
        Say(EngineTexts::RebuiltIntoJoined(report.rebuilt));
    QString done = QStringLiteral("Joined %1 pieces to standard output").arg(plan.set.PieceCount());
    const QString checked = JoinCheckWords(report, EngineTexts::Form::Clause);
    done += QStringLiteral("; ")
        + (checked.isEmpty() ? QStringLiteral("nothing checked them (no checksum file)") : checked);
    progress.Finish(done);
    return kCliDone;
}

int Join(const QCommandLineParser& parser, const Options& o, const QString& argument)
{
    if (parser.isSet(o.toStdout))
        return JoinToStdout(parser, o, argument);
    const QString firstPiece = AbsolutePath(argument);
    const QString folder
        = parser.isSet(o.to) ? AbsolutePath(parser.value(o.to)) : QFileInfo(firstPiece).absolutePath();
    if (parser.isSet(o.remove) && parser.isSet(o.trash))
        return Usage(QStringLiteral("--delete and --trash do not go together"));
    qint64 buffer = 0;
    if (!ReadBuffer(parser, o, buffer))
        return Usage(QStringLiteral("--buffer takes a whole number of MB from 1 to %1").arg(kMaxBufferMB));
    const bool verify = !parser.isSet(o.noCheck);
    const JoinPlan plan
        = PlanJoin({.firstPiece = firstPiece, .folder = folder, .targetFolder = folder, .verify = verify});
    if (const int status = SettleFindings(plan.findings, parser.isSet(o.force), {}); status != kCliDone)
        return status;

    const bool deletePieces = parser.isSet(o.remove) || parser.isSet(o.trash);
    TerminalProgress progress(plan.set.length, parser.isSet(o.quiet));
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
    if (deletePieces)
        DeleteJoinedPieces(
            plan, report, parser.isSet(o.trash) ? RemoveHow::ToTrash : RemoveHow::Permanently, progress);
    QString done = QStringLiteral("Joined %1 pieces into %2")
                       .arg(plan.set.PieceCount())
                       .arg(QFileInfo(plan.target).fileName());
    const QString checked = JoinCheckWords(report, EngineTexts::Form::Clause);
    if (!checked.isEmpty())
        done += QStringLiteral("; ") + checked;
    progress.Finish(done);
    // A set kept is told what is still wrong with it on disk.
    const LostOnDisk lost = deletePieces ? LostOnDisk() : RebuiltPiecesOnDisk(report, plan.firstPiece);
    if (lost.Any())
        Say(EngineTexts::StillLostOnDisk(lost.damaged, lost.missing)
            + (lost.damaged.size() + lost.missing.size() == 1
                    ? QStringLiteral(" sundra-cli repair %1 writes it back.")
                    : QStringLiteral(" sundra-cli repair %1 writes them back."))
                  .arg(QFileInfo(plan.firstPiece).fileName()));
    return kCliDone;
}

// The set's base from what the user named: its first piece, its checksum file, or
// the base itself.
QString BaseNamed(const QString& argument, bool checksumFiles)
{
    QString base = AbsolutePath(argument);
    QList<QLatin1String> suffixes {QLatin1String(".001")};
    if (checksumFiles)
        suffixes << QLatin1String(".sha256") << QLatin1String(".crc");
    for (const QLatin1String suffix : suffixes) {
        if (base.endsWith(suffix, Qt::CaseInsensitive)) {
            base.chop(suffix.size());
            break;
        }
    }
    return base;
}

// "3 pieces", "1 recovery piece".
QString Count(int n, const char* what)
{
    return QStringLiteral("%1 %2%3")
        .arg(n)
        .arg(QLatin1String(what))
        .arg(n == 1 ? QString() : QStringLiteral("s"));
}

const char* VerdictWord(SetCheckLine::Verdict verdict)
{
    using Verdict = SetCheckLine::Verdict;
    switch (verdict) {
    case Verdict::Ok: return "OK";
    case Verdict::Damaged: return "DAMAGED";
    case Verdict::Missing: return "MISSING";
    case Verdict::NotListed: return "NOT LISTED";
    case Verdict::Unreadable: return "UNREADABLE";
    case Verdict::Larger: return "LARGER THAN THE PIECES BEFORE IT";
    case Verdict::Smaller: return "SMALLER THAN THE PIECES BEFORE IT";
    case Verdict::Different: return "DIFFERENT";
    case Verdict::NotChecked: return "NOT CHECKED (not a piece of this set)";
    case Verdict::CanBeRebuilt: return "CAN BE REBUILT";
    case Verdict::CannotBeRebuilt: return "CANNOT BE REBUILT";
    case Verdict::NewerVersion: return "MADE BY A NEWER VERSION";
    case Verdict::NotTrustedOwner: return "NOT TRUSTED (another user could have put it there)";
    case Verdict::NotTrustedUnlisted: return "NOT TRUSTED (not listed in the checksum file)";
    case Verdict::NotTrustedOtherCut: return "NOT TRUSTED (made from another cut of the file)";
    case Verdict::AboutAnotherFile: return "NOT CHECKED (about another file)";
    }
    return "";
}

// One line of the set check on stdout.
void PrintCheckLine(const SetCheckLine& line)
{
    using Subject = SetCheckLine::Subject;
    const char* verdict = VerdictWord(line.verdict);
    switch (line.subject) {
    case Subject::Piece:
    case Subject::RecoveryPiece:
    case Subject::Other: std::printf("%s: %s\n", TerminalText(line.name).constData(), verdict); return;
    case Subject::Joined:
        std::printf("%s (whole file from the pieces): %s\n", TerminalText(line.name).constData(), verdict);
        return;
    case Subject::CrcSize: break;
    case Subject::Crc: std::printf("%s (CRC-32): %s\n", TerminalText(line.name).constData(), verdict); return;
    case Subject::Set: {
        const QString recovery = Count(line.recoveryPieces, "recovery piece");
        if (line.verdict == SetCheckLine::Verdict::Ok)
            std::printf("%s (set): OK, %s\n", TerminalText(line.name).constData(),
                TerminalText(recovery).constData());
        else
            std::printf("%s (set): %s missing or damaged, %s from %s\n", TerminalText(line.name).constData(),
                TerminalText(Count(line.lost, "piece")).constData(), verdict,
                TerminalText(recovery).constData());
        return;
    }
    }
}

// The set check and every checksum, writing nothing: one line per piece on stdout.
int Verify(const QString& argument)
{
    const QString base = BaseNamed(argument, true);
    const QString name = QFileInfo(base).fileName();
    SetAssessment set = AssessSet(PieceFilePath(base, 1), true, Recovery::Lines::CheckNow);
    TerminalProgress::CatchStopSignals();
    const SetCheck check = CheckSet(set, [] { return TerminalProgress::StopSignal() != 0; });
    switch (check.problem) {
    case SetCheck::Problem::Stopped: return Stopped();
    case SetCheck::Problem::NoSet: return Refuse(RunTexts::JoinFileMissing());
    case SetCheck::Problem::Checksums:
        for (const SetCheckLine& line : check.lines)
            PrintCheckLine(line);
        return Refuse(SetChecksumsProblemText(check.checks), kCliDamaged);
    default: break;
    }
    for (const SetCheckLine& line : check.lines) {
        if (line.subject == SetCheckLine::Subject::CrcSize)
            std::printf("%s (size in %s): %s\n", TerminalText(name).constData(),
                TerminalText(line.name).constData(), VerdictWord(line.verdict));
        else
            PrintCheckLine(line);
    }
    if (check.wholeOnly)
        Say(QStringLiteral("%1 lists the whole file only: the pieces cannot be checked one by one")
                .arg(QFileInfo(ChecksumFilePath(base)).fileName()));
    if (check.problem == SetCheck::Problem::NothingToCheck) {
        Say(QStringLiteral("no %1.sha256 or %1.crc about these pieces: nothing to check them against")
                .arg(name));
        return kCliDamaged;
    }
    return check.Good() ? kCliDone : kCliDamaged;
}

// Writes lost or damaged pieces back from the recovery pieces, and makes lost or
// damaged recovery pieces again.
int Repair(const QString& argument)
{
    const QString base = BaseNamed(argument, false);
    SetAssessment set = AssessSet(PieceFilePath(base, 1), true, Recovery::Lines::CheckNow);
    TerminalProgress::CatchStopSignals();
    RepairReport report;
    const RunOutcome outcome = RepairSet(set, report, [] { return TerminalProgress::StopSignal() != 0; });
    // Pieces written back before a stop or a failure stay: they are whole and checked.
    if (!report.rebuilt.isEmpty())
        std::printf("%s\n", TerminalText(EngineTexts::Rebuilt(report.rebuilt)).constData());
    if (outcome == RunOutcome::Stopped && !report.rebuilt.isEmpty()) {
        Say(QStringLiteral("stopped before the recovery pieces were made again"));
        return 128 + TerminalProgress::StopSignal();
    }
    if (outcome == RunOutcome::Stopped)
        return Stopped();
    if (outcome == RunOutcome::Failed) {
        const bool damaged = report.problem == RepairReport::Problem::TooManyLost
            || report.problem == RepairReport::Problem::RebuildFailed
            || report.problem == RepairReport::Problem::Checksums
            || report.problem == RepairReport::Problem::WholeFileDiffers
            || report.problem == RepairReport::Problem::RecoveryDamaged;
        return Refuse(RepairProblemText(report), damaged ? kCliDamaged : kCliFailed);
    }
    if (!report.remade.isEmpty())
        std::printf("%s\n", TerminalText(EngineTexts::RemadeRecovery(report.remade)).constData());
    if (report.rebuilt.isEmpty() && report.remade.isEmpty())
        std::printf(
            "%s\n", TerminalText(EngineTexts::NothingToRepair(QFileInfo(base).fileName())).constData());
    return kCliDone;
}

int Kit(const QString& argument, bool quiet)
{
    const QString firstPiece = AbsolutePath(argument);
    const JoinPlan plan = PlanJoin({.firstPiece = firstPiece,
        .folder = QFileInfo(firstPiece).absolutePath(),
        .targetFolder = QString(),
        .verify = false});
    if (const PlanFinding* refusal = plan.Refusal())
        return Refuse(
            FindingText(*refusal), refusal->what == Finding::PieceMissing ? kCliDamaged : kCliFailed);
    return WriteKitFor(plan.base, plan.set.pieces, quiet);
}

} // namespace

QString CliHelp()
{
    return QStringLiteral(
        "Usage: sundra-cli COMMAND FILE [OPTIONS]\n"
        "Cuts a file into numbered pieces (FILE.001, FILE.002, ... up to .999) and joins\n"
        "them back, byte for byte, with SHA-256 checksums made in the same pass.\n"
        "\n"
        "Commands:\n"
        "  split FILE (--size SIZE | --pieces N) [--to FOLDER] [--buffer MB]\n"
        "             [--no-checksum] [--recovery M] [--kit] [--force]\n"
        "      Writes FILE.001, FILE.002, ... and FILE.sha256 beside FILE, or in FOLDER.\n"
        "      SIZE is bytes, or a number with a unit: 4096, 100K, 100MB, 1.5GB. The units\n"
        "      count as the window's do: 1 KB is 1024 bytes, 1 MB 1024 KB, 1 GB 1024 MB.\n"
        "      --pieces N picks the smallest piece size that gives N pieces.\n"
        "      --kit also writes FILE.join.sh and FILE.join.cmd (see kit).\n"
        "      --recovery M also writes M recovery pieces, FILE.rec001 ..., at most as\n"
        "      many as there are pieces: a join rebuilds up to M missing or damaged\n"
        "      pieces from them.\n"
        "  split - --name NAME --size SIZE [--to FOLDER] [--recovery M] [...]\n"
        "      Splits standard input, read once to its end, into NAME.001, ... in\n"
        "      FOLDER (default: the current folder), with NAME.sha256 and recovery\n"
        "      pieces as for a file. --pieces cannot be used: a pipe's length is\n"
        "      known only at its end. Past 999 pieces it stops, removes what it wrote\n"
        "      and says the piece size needed.\n"
        "  join FILE.001 [--to FOLDER] [--delete | --trash] [--force] [--no-check]\n"
        "      Joins the set into FILE beside the pieces, or in FOLDER, checking every\n"
        "      piece against FILE.sha256 (and FILE.crc) when they are there; a\n"
        "      FILE.sha256 with the whole file's line only checks the joined file.\n"
        "      --no-check joins without reading the checksum files.\n"
        "      --delete removes the pieces after a complete join, --trash moves them to\n"
        "      the Trash.\n"
        "  join FILE.001 --stdout [--no-check]\n"
        "      Writes the joined bytes to standard output (a pipe or a file) and nothing\n"
        "      to disk. Each piece is checked before it is sent; a lost or damaged one\n"
        "      is rebuilt from the recovery pieces first when it can be, otherwise the\n"
        "      join stops before it with status 3 and what was sent is the file's\n"
        "      exact beginning. Progress and the summary show only on a terminal.\n"
        "      Example: tar c dir | sundra-cli split - --name backup.tar --size 4GB\n"
        "      and back: sundra-cli join backup.tar.001 --stdout | tar x\n"
        "  verify FILE.001 | FILE.sha256\n"
        "      Checks the set and every checksum without writing anything; prints each\n"
        "      piece as OK, DAMAGED, MISSING or NOT LISTED, recovery pieces as OK,\n"
        "      DAMAGED or MADE BY A NEWER VERSION, files another user could have put\n"
        "      beside the set as NOT TRUSTED, and lines about other files as NOT\n"
        "      CHECKED. \"FILE (whole file from the pieces)\" is the whole file's\n"
        "      checksum against the pieces read in order, what a join would write; a\n"
        "      joined FILE on disk is not read.\n"
        "  repair FILE.001\n"
        "      Writes missing or damaged pieces back from the recovery pieces\n"
        "      (FILE.rec001, ...) and makes missing or damaged recovery pieces again,\n"
        "      so that the set can be passed on whole.\n"
        "  kit FILE.001\n"
        "      Writes a self-join kit beside the pieces for someone without this program:\n"
        "      FILE.join.sh (any POSIX shell) and FILE.join.cmd (Windows) join the pieces\n"
        "      and check the result's SHA-256.\n"
        "\n"
        "Options:\n"
        "  --force      split over existing pieces, join an uneven set, overwrite FILE,\n"
        "               go on with too little free space\n"
        "  --buffer MB  copy buffer, 1 to 1024 MB (default 4)\n"
        "  --quiet      no progress and no summary, messages only\n"
        "  -h, --help   this text;  --version  the version\n"
        "\n"
        "Nothing is asked on a terminal: what the window would ask about is refused,\n"
        "with a hint about --force. Ctrl+C stops a run and removes what it wrote.\n"
        "\n"
        "Exit status: 0 done, 1 failed, 2 wrong usage, 3 a checksum or the set check\n"
        "failed, 130 or 143 stopped by Ctrl+C or SIGTERM.\n");
}

int RunCli(const QStringList& arguments)
{
    Options o;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({o.size, o.pieces, o.to, o.buffer, o.noChecksum, o.kit, o.force, o.noCheck, o.recovery,
        o.name, o.toStdout, o.remove, o.trash, o.quiet, o.help, o.version});
    if (!parser.parse(arguments))
        return Usage(parser.errorText());
    if (parser.isSet(o.help)) {
        std::fputs(TerminalText(CliHelp()).constData(), stdout);
        return kCliDone;
    }
    if (parser.isSet(o.version)) {
        std::printf("sundra-cli %s\n", TerminalText(GetVersionStr()).constData());
        return kCliDone;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return Usage(QStringLiteral("no command given"));
    const QString& command = positional.first();
    if (positional.size() != 2)
        return Usage(QStringLiteral("%1 takes exactly one file").arg(command));

    // Each command takes only its own options.
    const QList<const QCommandLineOption*> splitOnly {
        &o.size, &o.pieces, &o.noChecksum, &o.kit, &o.recovery, &o.name};
    const QList<const QCommandLineOption*> joinOnly {&o.remove, &o.trash, &o.noCheck, &o.toStdout};
    const QList<const QCommandLineOption*> runOnly {&o.to, &o.buffer, &o.force};
    const auto refuseOptions = [&](const QList<const QCommandLineOption*>& options) -> int {
        for (const QCommandLineOption* option : options) {
            if (parser.isSet(*option))
                return Usage(
                    QStringLiteral("%1 does not take --%2").arg(command, option->names().constLast()));
        }
        return kCliDone;
    };
    int status = kCliDone;
    if (command == QLatin1String("split")) {
        if ((status = refuseOptions(joinOnly)) != kCliDone)
            return status;
        return Split(parser, o, positional.at(1));
    }
    if (command == QLatin1String("join")) {
        if ((status = refuseOptions(splitOnly)) != kCliDone)
            return status;
        return Join(parser, o, positional.at(1));
    }
    if (command == QLatin1String("repair")) {
        if ((status = refuseOptions(splitOnly + joinOnly + runOnly)) != kCliDone)
            return status;
        return Repair(positional.at(1));
    }
    if (command == QLatin1String("verify") || command == QLatin1String("kit")) {
        if ((status = refuseOptions(splitOnly + joinOnly + runOnly)) != kCliDone)
            return status;
        return command == QLatin1String("verify") ? Verify(positional.at(1))
                                                  : Kit(positional.at(1), parser.isSet(o.quiet));
    }
    return Usage(QStringLiteral("unknown command '%1'").arg(command));
}
