#include "engine/checking/set_check.h"

#include "engine/checking/set_reading.h"

#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/engine_texts.h"
#include "engine/recovery/recovery_pieces.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <optional>

namespace {

using Line = SetCheckLine;
using SetReading::FileName;
using SetReading::PieceHashes;

Line::Verdict Matches(bool match)
{
    return match ? Line::Verdict::Ok : Line::Verdict::Damaged;
}

// Each piece against its line in the checksum file, when it lists pieces.
void CheckPieces(const SetAssessment& set, const PieceHashes& hashes, SetCheck& check)
{
    for (size_t i = 0; i < set.Pieces().size(); ++i) {
        const QString name = FileName(set.Pieces()[i].path);
        if (set.DistrustedPieces().contains(name)) {
            check.lines.push_back({Line::Subject::Piece, name, Line::Verdict::NotTrustedOwner});
            continue;
        }
        if (!hashes.pieceHex[i]) {
            const bool tooLong = set.IsDamaged(i);
            check.lines.push_back(
                {Line::Subject::Piece, name, tooLong ? Line::Verdict::Damaged : Line::Verdict::Unreadable});
            continue;
        }
        // Each piece against its line: the checksum file's, or with recovery pieces
        // their trailers', which agree with it.
        if (!set.Checks().ChecksPieces() && !set.Rebuilds())
            continue;
        const QByteArray expected = set.ExpectedHex(i);
        check.lines.push_back({Line::Subject::Piece, name,
            expected.isEmpty() ? Line::Verdict::NotListed : Matches(*hashes.pieceHex[i] == expected)});
    }
}

// The whole file's lines: its SHA-256, the CRC file's size and CRC-32, each only when
// every byte of the set was there to be read.
void CheckWholeFile(const SetAssessment& set, const PieceHashes& hashes, bool wholeKnown, SetCheck& check)
{
    const SetChecksums& checks = set.Checks();
    const QString name = set.Files().BaseName();
    check.wholeOnly = checks.ChecksWholeOnly();
    if (!checks.wholeHex.isEmpty() && wholeKnown)
        check.lines.push_back({Line::Subject::Joined, name, Matches(hashes.wholeHex == checks.wholeHex)});
    if (checks.problem == SetChecksums::Problem::CrcSizeDiffers)
        check.lines.push_back({Line::Subject::CrcSize, checks.sidecar, Line::Verdict::Different});
    else if (checks.crc && wholeKnown)
        check.lines.push_back({Line::Subject::Crc, name, Matches(hashes.crc == checks.crc->crc)});
}

// The recovery pieces beside the set: each the checksum file lists, against its line;
// those of a newer format; those that are not the set's own.
void RecoveryPieceLines(const SetAssessment& set, SetCheck& check, const std::function<bool()>& stop)
{
    const QString folder = QFileInfo(set.Base()).absolutePath();
    for (const ChecksumEntry& entry : set.Checks().recoveryLines) {
        const QString path = folder + QLatin1Char('/') + entry.name;
        if (!ItemExists(path)) {
            check.lines.push_back({Line::Subject::RecoveryPiece, entry.name, Line::Verdict::Missing});
            continue;
        }
        // Another user's file under the name is not read (the list below names it).
        if (!set.Trusts(path))
            continue;
        check.lines.push_back({Line::Subject::RecoveryPiece, entry.name,
            Matches(SetReading::MatchesItsLine(set, path, entry, stop))});
    }
    for (const QString& newer : set.NewerRecovery())
        check.lines.push_back({Line::Subject::RecoveryPiece, newer, Line::Verdict::NewerVersion});
    for (const Recovery::Distrusted& other : set.Distrusted()) {
        const Line::Verdict why = other.why == Recovery::Distrust::NotListed
            ? Line::Verdict::NotTrustedUnlisted
            : other.why == Recovery::Distrust::OtherCut ? Line::Verdict::NotTrustedOtherCut
                                                        : Line::Verdict::NotTrustedOwner;
        check.lines.push_back({Line::Subject::RecoveryPiece, other.name, why});
    }
}

// The recovery pieces: each against its line, those found damaged, and whether the set
// can be rebuilt.
void CheckRecovery(SetAssessment& set, SetCheck& check, const std::function<bool()>& stop)
{
    RecoveryPieceLines(set, check, stop);
    for (const QString& name : set.DamagedRecovery()) {
        if (std::none_of(check.lines.begin(), check.lines.end(),
                [&name](const Line& line) { return line.name == name; }))
            check.lines.push_back({Line::Subject::RecoveryPiece, name, Line::Verdict::Damaged});
    }
    if (!set.Rebuilds())
        return;
    if (set.Beyond())
        check.lines.push_back({Line::Subject::Piece, set.Beyond()->piece, Line::Verdict::NotListed});
    Line line {Line::Subject::Set, set.Files().BaseName(), Line::Verdict::Ok};
    line.lost = static_cast<int>(set.Lost().size());
    line.recoveryPieces = set.RecoveryCount();
    if (line.lost > 0)
        line.verdict = set.TooManyLost() ? Line::Verdict::CannotBeRebuilt : Line::Verdict::CanBeRebuilt;
    check.lines.push_back(line);
}

} // namespace

bool SetCheck::Good() const
{
    if (problem != Problem::None)
        return false;
    return std::all_of(lines.begin(), lines.end(), [](const SetCheckLine& line) {
        // What is not the set's own stops nothing: the check passes on what is.
        switch (line.verdict) {
        case Line::Verdict::Ok:
        case Line::Verdict::NotChecked:
        case Line::Verdict::NewerVersion:
        case Line::Verdict::NotTrustedOwner:
        case Line::Verdict::NotTrustedUnlisted:
        case Line::Verdict::NotTrustedOtherCut:
        case Line::Verdict::AboutAnotherFile: return true;
        default: return false;
        }
    });
}

namespace {

// The pieces missing, from the checksum file and from the recovery pieces, in order
// (the gap has a line of its own).
void MissingLines(const SetAssessment& set, SetCheck& check)
{
    QStringList missing = set.Checks().listedMissing;
    for (const QString& lost : set.NamesOf(set.Missing())) {
        if (!missing.contains(lost))
            missing << lost;
    }
    std::sort(missing.begin(), missing.end());
    for (const QString& lost : missing) {
        if (lost != set.Gap())
            check.lines.push_back({Line::Subject::Piece, lost, Line::Verdict::Missing});
    }
}

// The lines about files that are not the set's, and a set that nothing checks.
void OtherLines(const SetAssessment& set, SetCheck& check)
{
    const SetChecksums& checks = set.Checks();
    // Lines about other files stop nothing: the join ignores them too.
    for (const QString& other : checks.notChecked)
        check.lines.push_back({Line::Subject::Other, other, Line::Verdict::NotChecked});
    if (!checks.crcAboutOther.isEmpty())
        check.lines.push_back({Line::Subject::Other, checks.crcAboutOther, Line::Verdict::AboutAnotherFile});
    for (const QString& sidecar : checks.distrusted)
        check.lines.push_back({Line::Subject::Other, sidecar, Line::Verdict::NotTrustedOwner});
    // Recovery pieces that cannot be used (malformed, of a newer format) check nothing.
    if (checks.ChecksAnything() || checks.problem != SetChecksums::Problem::None || set.Rebuilds())
        return;
    bool larger = false;
    const QString uneven = FirstUnevenPiece(set.Pieces(), &larger);
    if (!uneven.isEmpty())
        check.lines.push_back(
            {Line::Subject::Piece, uneven, larger ? Line::Verdict::Larger : Line::Verdict::Smaller});
    check.problem = SetCheck::Problem::NothingToCheck;
}

} // namespace

SetCheck CheckSet(SetAssessment& set, const std::function<bool()>& stop)
{
    SetCheck check;
    check.checks = set.Checks();
    if (set.Pieces().empty() && !ItemExists(set.Files().Checksums())
        && Recovery::NumbersPresent(set.Base()).empty()) {
        check.problem = SetCheck::Problem::NoSet;
        return check;
    }
    if (!set.Gap().isEmpty())
        check.lines.push_back({Line::Subject::Piece, set.Gap(), Line::Verdict::Missing});
    const SetChecksums& checks = set.Checks();
    if (checks.problem == SetChecksums::Problem::Unreadable
        || checks.problem == SetChecksums::Problem::Conflicting) {
        check.problem = SetCheck::Problem::Checksums;
        return check;
    }
    if (set.TwoCuts()) {
        check.problem = SetCheck::Problem::Checksums;
        check.checks = *set.TwoCuts();
        return check;
    }
    MissingLines(set, check);
    const PieceHashes hashes = SetReading::HashPieces(set, stop);
    // Recovery pieces of another cut are listed with the others not the set's.
    SetReading::SetAsideOtherCut(set, hashes);
    SetReading::NoteWhatReadingFound(set, hashes, stop);
    CheckPieces(set, hashes, check);
    CheckWholeFile(
        set, hashes, set.Gap().isEmpty() && checks.listedMissing.isEmpty() && hashes.allRead, check);
    if (stop && stop()) {
        check.problem = SetCheck::Problem::Stopped;
        return check;
    }
    CheckRecovery(set, check, stop);
    if (stop && stop()) {
        check.problem = SetCheck::Problem::Stopped;
        return check;
    }
    OtherLines(set, check);
    return check;
}
