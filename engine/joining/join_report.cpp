/*
 * Turns what a join's set assessment and checks found into JoinReport fields, and the report into
 * the words shown afterwards. AdmitJoin runs before anything is copied and fills `checks`, plus
 * `problem` when it refuses. NoteWholeChecks runs once the joined bytes' whole-file values are
 * known. NoteUnchecked names a checksum file that vouched for nothing. JoinProblemText,
 * JoinCheckWords and RebuiltPiecesOnDisk only read the finished report.
 */
#include "engine/joining/join_report.h"

#include "engine/files/raw_file.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>

QString JoinProblemText(const JoinReport& report)
{
    // Each Problem value has a case; the return after the switch covers a value outside the enum.
    switch (report.problem) {
    case JoinReport::Problem::None: return QString();
    case JoinReport::Problem::Checksums: return SetChecksumsProblemText(report.checks);
    case JoinReport::Problem::PieceDamaged: return EngineTexts::PieceDamaged(report.piece);
    case JoinReport::Problem::WholeFileDiffers: return EngineTexts::JoinedFileDiffers(report.checks.sidecar);
    case JoinReport::Problem::CrcDiffers: return EngineTexts::CrcDiffers(report.checks.sidecar);
    case JoinReport::Problem::NoRoom:
        // EFBIG while a per-process file size limit is set gets the size-limit message rather than
        // the full-disk one.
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
    // Rebuilt piece names are plain file names, so they are looked up in the first piece's folder.
    const QDir folder = QFileInfo(firstPiece).dir();
    LostOnDisk lost;
    for (const QString& name : report.rebuilt)
        (ItemExists(folder.filePath(name)) ? lost.damaged : lost.missing).append(name);
    return lost;
}

QString JoinCheckWords(const JoinReport& report, EngineTexts::Form form)
{
    // Order matters: `verified` speaks for every piece only when nothing was rebuilt; after a
    // rebuild it speaks for the joined file alone.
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
        // The first failing check decides the problem: a SHA-256 failure gives WholeFileDiffers,
        // any other gives CrcDiffers.
        report.problem = failure->check == SetAssessment::WholeFailure::Check::Sha256
            ? JoinReport::Problem::WholeFileDiffers
            : JoinReport::Problem::CrcDiffers;
        report.checks.sidecar = failure->file;
        return false;
    }
    // Counted only when a SHA-256 was worked out and the checksums held a whole-file line to
    // compare.
    report.wholeChecked = whole.sha256 && !set.Checks().wholeHex.isEmpty();
    report.crcChecked = whole.crc32 && set.CrcApplies();
    return true;
}

void NoteUnchecked(const SetAssessment& set, JoinReport& report)
{
    // Nothing to name when the set had no checksum files read, or something did vouch.
    if (!set.Checked() || report.verified || report.wholeChecked || report.crcChecked)
        return;
    report.uncheckedForeign = !set.Checks().distrusted.isEmpty();
    // Another user's file is named before a CRC file about another file.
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
    // An empty set may still be joined when it rebuilds.
    if (set.Pieces().empty() && !set.Rebuilds())
        return false;
    if (std::any_of(
            set.Pieces().begin(), set.Pieces().end(), [](const PieceStamp& piece) { return piece.size < 0; }))
        return false; // a folder or special file in the set
    // A set assessed without checksums skips the refusal and too-many-lost rules.
    if (!set.Checked())
        return true;
    if (const SetChecksums* refusal = set.ChecksumRefusal()) {
        // The refusal's own checksums replace those copied above, so the message explains the
        // refusal.
        report.checks = *refusal;
        report.problem = JoinReport::Problem::Checksums;
        report.piece = refusal->piece;
        return false;
    }
    return !NoteTooManyLost(set, report);
}
