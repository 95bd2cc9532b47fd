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

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <cerrno>

#include <unistd.h>

QString JoinProblemText(const JoinReport& report)
{
    switch (report.problem) {
    case JoinReport::Problem::None: return QString();
    case JoinReport::Problem::Checksums: return SetChecksumsProblemText(report.checks);
    case JoinReport::Problem::PieceDamaged: return EngineTexts::PieceDamaged(report.piece);
    case JoinReport::Problem::WholeFileDiffers: return EngineTexts::JoinedFileDiffers(report.checks.sidecar);
    case JoinReport::Problem::CrcDiffers: return EngineTexts::CrcDiffers(report.checks.sidecar);
    case JoinReport::Problem::NoRoom:
        return report.error == EFBIG && FileSizeLimited() ? EngineTexts::PastFileSizeLimit(report.target)
                                                          : EngineTexts::NoRoomForJoin(report.target);
    case JoinReport::Problem::OutputFailed:
        return EngineTexts::OutputFailed(EngineTexts::WriteFailureCause(report.error));
    case JoinReport::Problem::NameTaken: return EngineTexts::AppearedWhileJoining(report.target);
    case JoinReport::Problem::TooManyLost:
        return EngineTexts::TooManyLost(report.lost, report.recoveryPieces);
    case JoinReport::Problem::RebuildFailed:
        return EngineTexts::NotRebuilt(report.piece, EngineTexts::Joined::Yes);
    case JoinReport::Problem::ReaderGone: return QString(); // said by no one, as cat says nothing
    case JoinReport::Problem::PieceChanged: return EngineTexts::PieceChangedWhileSent(report.piece);
    }
    return QString();
}

LostOnDisk RebuiltPiecesOnDisk(const JoinReport& report, const QString& firstPiece)
{
    const QDir folder = QFileInfo(firstPiece).dir();
    LostOnDisk lost;
    for (const QString& name : report.rebuilt)
        (ItemExists(folder.filePath(name)) ? lost.damaged : lost.missing).append(name);
    return lost;
}

QString JoinCheckWords(const JoinReport& report, EngineTexts::Form form)
{
    if (report.verified && report.rebuilt.isEmpty())
        return EngineTexts::AllPiecesMatch(form);
    if (report.verified || report.wholeChecked)
        return EngineTexts::JoinedFileMatches(form);
    if (!report.unchecked.isEmpty())
        return EngineTexts::SetNotChecked(report.unchecked, report.uncheckedForeign, form);
    return QString();
}

bool NoteWholeChecks(const SetAssessment& set, const WholeValues& whole, JoinReport& report)
{
    if (const auto failure = set.WholeCheckFails(whole)) {
        report.problem = failure->check == SetAssessment::WholeFailure::Check::Sha256
            ? JoinReport::Problem::WholeFileDiffers
            : JoinReport::Problem::CrcDiffers;
        report.checks.sidecar = failure->file;
        return false;
    }
    report.wholeChecked = whole.sha256 && !set.Checks().wholeHex.isEmpty();
    report.crcChecked = whole.crc32 && set.CrcApplies();
    return true;
}

void NoteUnchecked(const SetAssessment& set, JoinReport& report)
{
    if (!set.Checked() || report.verified || report.wholeChecked || report.crcChecked)
        return;
    report.uncheckedForeign = !set.Checks().distrusted.isEmpty();
    report.unchecked = report.uncheckedForeign ? set.Checks().distrusted.first() : set.Checks().crcAboutOther;
}

bool NoteTooManyLost(const SetAssessment& set, JoinReport& report)
{
    if (!set.TooManyLost())
        return false;
    report.problem = JoinReport::Problem::TooManyLost;
    report.lost = set.NamesOf(set.Lost());
    report.recoveryPieces = set.RecoveryCount();
    return true;
}

bool AdmitJoin(const SetAssessment& set, JoinReport& report)
{
    report.checks = set.Checks();
    if (set.Pieces().empty() && !set.Rebuilds())
        return false;
    if (std::any_of(
            set.Pieces().begin(), set.Pieces().end(), [](const PieceStamp& piece) { return piece.size < 0; }))
        return false; // a folder or special file in the set
    if (!set.Checked())
        return true;
    if (const SetChecksums* refusal = set.ChecksumRefusal()) {
        report.checks = *refusal;
        report.problem = JoinReport::Problem::Checksums;
        report.piece = refusal->piece;
        return false;
    }
    return !NoteTooManyLost(set, report);
}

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
