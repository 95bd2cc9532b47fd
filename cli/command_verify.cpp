// `sundra-cli verify`: the set and every checksum read, nothing written.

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

// Maps each verdict to the upper-case words printed after a line's name.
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
    // Each of the three NOT TRUSTED verdicts says why a file found beside the set is kept out of
    // the check.
    case Verdict::NotTrustedOwner: return "NOT TRUSTED (another user could have put it there)";
    case Verdict::NotTrustedUnlisted: return "NOT TRUSTED (not listed in the checksum file)";
    case Verdict::NotTrustedOtherCut: return "NOT TRUSTED (made from another cut of the file)";
    case Verdict::AboutAnotherFile: return "NOT CHECKED (about another file)";
    }
    // Every enumerator returns inside the switch, so this empty string is reached only for a value
    // outside the enum.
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
    // Pieces, recovery pieces and other files all share the plain "name: WORD" form.
    case Subject::Other: std::printf("%s: %s\n", TerminalText(line.name).constData(), verdict); return;
    case Subject::Joined:
        std::printf("%s (whole file from the pieces): %s\n", TerminalText(line.name).constData(), verdict);
        return;
    // A CrcSize line prints nothing here, because its text needs the set's name, which only Verify
    // has. On the checksum-problem path, which prints every line through this function, a CrcSize
    // line stays silent.
    case Subject::CrcSize: break;
    case Subject::Crc: std::printf("%s (CRC-32): %s\n", TerminalText(line.name).constData(), verdict); return;
    // The set line reads "name (set): OK, N recovery pieces" when the set is good. Otherwise it
    // gives the count of lost pieces, then the verdict, then the count of recovery pieces it could
    // rebuild from.
    case Subject::Set: {
        const QString recovery = CountOf(line.recoveryPieces, "recovery piece");
        if (line.verdict == SetCheckLine::Verdict::Ok)
            std::printf("%s (set): OK, %s\n", TerminalText(line.name).constData(),
                TerminalText(recovery).constData());
        else
            std::printf("%s (set): %s missing or damaged, %s from %s\n", TerminalText(line.name).constData(),
                TerminalText(CountOf(line.lost, "piece")).constData(), verdict,
                TerminalText(recovery).constData());
        return;
    }
    }
}

} // namespace

// The set check and every checksum, writing nothing: one line per piece on stdout.
int Verify(const QString& argument)
{
    // Any file of the set names it: its first piece, a recovery piece, its checksum
    // file, its CRC file, its kit, or the base itself (first: "notes.join.sh" whose
    // pieces stand beside it is a base).
    const QString path = AbsolutePath(argument);
    // A path that has a piece 1 beside it is itself the base. For example, "notes.join.sh" with
    // "notes.join.sh.001" next to it is taken as a base, not as the kit of "notes".
    const QString base = ItemExists(PieceFilePath(path, 1)) ? path : SetFiles::Of(path).Base();
    const QString name = QFileInfo(base).fileName();
    // One disk of a set on several is not the set.
    if (QFileInfo(SetFiles(base).Medium()).isFile())
        return Refuse(RunTexts::OnSeveralDisks(SetFiles::NameOf(SetFiles(base).Piece(1))));
    SetAssessment set = AssessSet(PieceFilePath(base, 1), SetChecks::Read, Recovery::Lines::CheckNow);
    TerminalProgress::CatchStopSignals();
    // CheckSet polls this callback, and a nonzero stop signal ends the check with
    // Problem::Stopped.
    const SetCheck check = CheckSet(set, [] { return TerminalProgress::StopSignal() != 0; });
    // Stopped and NoSet return before any line is printed. A checksum-file problem prints every
    // line read so far, then refuses with kCliDamaged.
    switch (check.problem) {
    case SetCheck::Problem::Stopped: return Stopped();
    case SetCheck::Problem::NoSet: return Refuse(RunTexts::JoinFileMissing());
    case SetCheck::Problem::Checksums:
        for (const SetCheckLine& line : check.lines)
            PrintCheckLine(line);
        return Refuse(SetChecksumsProblemText(check.checks), kCliDamaged);
    // Every other problem, NothingToCheck included, falls through so that the lines are printed
    // first.
    default: break;
    }
    for (const SetCheckLine& line : check.lines) {
        // A CrcSize line names the set and the file that holds the size, as in "v.iso (size in
        // v.iso.crc): OK".
        if (line.subject == SetCheckLine::Subject::CrcSize)
            std::printf("%s (size in %s): %s\n", TerminalText(name).constData(),
                TerminalText(line.name).constData(), VerdictWord(line.verdict));
        else
            PrintCheckLine(line);
    }
    // The whole-only note adds only a message; the exit status is still decided below.
    if (check.wholeOnly)
        Say(QStringLiteral("%1 lists the whole file only: the pieces cannot be checked one by one")
                .arg(QFileInfo(SetFiles(base).Checksums()).fileName()));
    // Having nothing to check against counts as damage, even after the lines were printed.
    if (check.problem == SetCheck::Problem::NothingToCheck) {
        Say(QStringLiteral("no %1.sha256 or %1.crc about these pieces: nothing to check them against")
                .arg(name));
        return kCliDamaged;
    }
    // Good() alone decides between kCliDone and kCliDamaged once every line has been printed.
    return check.Good() ? kCliDone : kCliDamaged;
}
