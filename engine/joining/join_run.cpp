#include "engine/joining/join_run.h"

#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/joining/join_output.h"
#include "engine/joining/join_rebuild.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/engine_texts.h"
#include "engine/reading/piece_checks.h"
#include "engine/work/engine_observer.h"
#include "engine/work/load_loop.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using JoinParts::ExtendJoined;
using JoinParts::JoinOutput;
using JoinParts::JoinRebuilding;

// A plain set: piece after piece, each checked against its line as it is copied; the
// first damaged one ends the join.
RunOutcome JoinPlain(SetAssessment& set, JoinOutput& output, JoinReport& report)
{
    PieceChecks checks(set.Checks());
    const RunOutcome copied = output.CopyPieces(checks, SetPass::Damage::Ends);
    if (copied != RunOutcome::Completed)
        return copied;
    if (!checks.Finish().unreadable.empty() || JoinParts::NoteDamagedPiece(checks, set, report)
        || !NoteWholeChecks(set, checks.TakeWhole(), report))
        return RunOutcome::Failed;
    const std::vector<QByteArray>& lines = set.Checks().pieceHex;
    report.verified = !lines.empty()
        && std::none_of(lines.begin(), lines.end(), [](const QByteArray& line) { return line.isEmpty(); });
    // A piece that arrived after the last one while the join ran means the set was
    // not complete when it was taken: the result would lack its bytes.
    if (ItemExists(set.PathOf(static_cast<int>(set.Pieces().size()) + 1)))
        return RunOutcome::Failed;
    return RunOutcome::Completed;
}

// The joined file's permission bits: what every piece allows, under the umask (the
// pieces of a private file make a private file, and no piece makes it less so).
int JoinedMode(const SetAssessment& set)
{
    int mode = 0666;
    for (const PieceStamp& piece : set.Pieces())
        mode &= ModeOf(piece.path).value_or(0666);
    return ModeUnderUmask(mode);
}

// The joined file takes its name: a free one, or the one the user agreed to replace.
RunOutcome CommitJoined(PendingFile& joined, const JoinRequest& request, JoinReport& report)
{
    const auto flush = request.syncBeforeClose ? PendingFile::Flush::Yes : PendingFile::Flush::No;
    const bool committed = request.replacing
        ? joined.Commit(flush, PendingFile::Standing::ReplaceExamined, *request.replacing)
        : joined.Commit(flush, PendingFile::Standing::MustBeFree);
    if (committed)
        return RunOutcome::Completed;
    if (joined.NameTaken())
        report.problem = JoinReport::Problem::NameTaken;
    report.verified = report.wholeChecked = report.crcChecked = false;
    report.rebuilt.clear();
    return RunOutcome::Failed;
}

} // namespace

RunOutcome RunJoin(const JoinRequest& request, EngineObserver& observer)
{
    JoinReport scratch;
    JoinReport& report = request.report ? *request.report : scratch;
    report = JoinReport();
    if (request.bufferSize <= 0)
        return RunOutcome::Failed;
    SetAssessment set = request.set
        ? *request.set
        : AssessSet(request.firstPiece, request.verify ? SetChecks::Read : SetChecks::Ignore);
    const QString targetPath = request.targetPath.isEmpty() ? set.Base() : request.targetPath;
    report.target = QFileInfo(targetPath).fileName();
    if (!AdmitJoin(set, report))
        return RunOutcome::Failed;
    // A folder or a special file where the joined file goes is never replaced: fail
    // before copying rather than after.
    const ItemKind target = ExamineItem(targetPath);
    if (target == ItemKind::Folder || target == ItemKind::Other)
        return RunOutcome::Failed;
    PendingFile joined = PendingFile::Create(targetPath);
    if (!joined.IsOpen())
        return RunOutcome::Failed;
    SetModeBestEffort(joined.File().Descriptor(), JoinedMode(set));
    JoinOutput output(joined, set, request.bufferSize, observer, report);
    const RunOutcome outcome
        = set.Rebuilds() ? JoinRebuilding(set, output, report) : JoinPlain(set, output, report);
    if (outcome != RunOutcome::Completed)
        return outcome;
    if (!ExtendJoined(joined.File(), set.Length(), report))
        return RunOutcome::Failed;
    if (set.Checked() && !report.verified && !report.wholeChecked && !report.crcChecked) {
        report.uncheckedForeign = !set.Checks().distrusted.isEmpty();
        report.unchecked
            = report.uncheckedForeign ? set.Checks().distrusted.first() : set.Checks().crcAboutOther;
    }
    return CommitJoined(joined, request, report);
}
