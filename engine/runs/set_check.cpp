#include "engine/runs/set_check.h"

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

QString FileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

// What reading every piece once gave: each one's SHA-256 (nothing when it could not be
// read), and the SHA-256 and CRC-32 of all of them in order.
struct PieceHashes {
    std::vector<std::optional<QByteArray>> pieceHex;
    std::vector<RawFile> files; // the file read for each piece, when kept (closed: none)
    QByteArray wholeHex;
    quint32 crc = 0;
    bool allRead = true;
};

// Reads every piece of the set once. Pieces the assessment already knows to be
// damaged (longer than their place, or another user's) are not read: a planted piece
// of any size costs nothing.
PieceHashes HashPieces(const SetAssessment& set, const std::function<bool()>& stop, bool keepFiles = false)
{
    PieceHashes hashes;
    Sha256 whole;
    Sha256 one;
    for (size_t i = 0; i < set.pieces.size(); ++i) {
        const PieceStamp& piece = set.pieces[i];
        const bool known = set.IsDamaged(i);
        RawFile file = known ? RawFile() : RawFile::OpenForReading(piece.path);
        const bool read = file.IsOpen()
            && ReadRange(
                file.Descriptor(), 0, file.Length(),
                [&](const char* data, qint64 n) {
                    one.Add(data, n);
                    whole.Add(data, n);
                    hashes.crc = Crc32(hashes.crc, data, n);
                },
                stop);
        const QByteArray hex = one.HexAndReset();
        hashes.pieceHex.push_back(read ? std::optional<QByteArray>(hex) : std::nullopt);
        if (keepFiles)
            hashes.files.push_back(read ? std::move(file) : RawFile());
        hashes.allRead = hashes.allRead && read;
    }
    hashes.wholeHex = whole.HexAndReset();
    return hashes;
}

Line::Verdict Matches(bool match)
{
    return match ? Line::Verdict::Ok : Line::Verdict::Damaged;
}

// Each piece against its line in the checksum file, when it lists pieces.
void CheckPieces(const SetAssessment& set, const PieceHashes& hashes, SetCheck& check)
{
    for (size_t i = 0; i < set.pieces.size(); ++i) {
        const QString name = FileName(set.pieces[i].path);
        if (set.distrustedPieces.contains(name)) {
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
        if (!set.checks.ChecksPieces() && !set.Rebuilds())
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
    const SetChecksums& checks = set.checks;
    const QString name = FileName(set.base);
    check.wholeOnly = checks.ChecksWholeOnly();
    if (!checks.wholeHex.isEmpty() && wholeKnown)
        check.lines.push_back({Line::Subject::Joined, name, Matches(hashes.wholeHex == checks.wholeHex)});
    if (checks.problem == SetChecksums::Problem::CrcSizeDiffers)
        check.lines.push_back({Line::Subject::CrcSize, checks.sidecar, Line::Verdict::Different});
    else if (checks.crc && wholeKnown)
        check.lines.push_back({Line::Subject::Crc, name, Matches(hashes.crc == checks.crc->crc)});
}

// A recovery piece of the set against its line in the checksum file. A usable one was
// read whole against that line when the set was assessed: it is not read again.
bool MatchesItsLine(const SetAssessment& set, const QString& path, const ChecksumEntry& entry,
    const std::function<bool()>& stop)
{
    const int n = entry.name.right(3).toInt();
    if (set.recovery
        && std::find(set.recovery->usable.begin(), set.recovery->usable.end(), n)
            != set.recovery->usable.end())
        return true;
    return FileSha256(path, -1, stop) == entry.hex;
}

// The recovery pieces beside the set: each the checksum file lists, against its line;
// those of a newer format; those that are not the set's own.
void RecoveryPieceLines(const SetAssessment& set, SetCheck& check, const std::function<bool()>& stop)
{
    const QString folder = QFileInfo(set.base).absolutePath();
    for (const ChecksumEntry& entry : set.checks.recoveryLines) {
        const QString path = folder + QLatin1Char('/') + entry.name;
        if (!ItemExists(path)) {
            check.lines.push_back({Line::Subject::RecoveryPiece, entry.name, Line::Verdict::Missing});
            continue;
        }
        // Another user's file under the name is not read (the list below names it).
        if (!set.Trusts(path))
            continue;
        check.lines.push_back(
            {Line::Subject::RecoveryPiece, entry.name, Matches(MatchesItsLine(set, path, entry, stop))});
    }
    for (const QString& newer : set.newerRecovery)
        check.lines.push_back({Line::Subject::RecoveryPiece, newer, Line::Verdict::NewerVersion});
    for (const Recovery::Distrusted& other : set.distrusted) {
        const Line::Verdict why = other.why == Recovery::Distrust::NotListed
            ? Line::Verdict::NotTrustedUnlisted
            : other.why == Recovery::Distrust::OtherCut ? Line::Verdict::NotTrustedOtherCut
                                                        : Line::Verdict::NotTrustedOwner;
        check.lines.push_back({Line::Subject::RecoveryPiece, other.name, why});
    }
}

// True when every piece is there and the set's whole-file checks (its SHA-256 line, a
// CRC file about a file of its length) pass on the pieces as they are: they are
// whole, whatever a recovery piece says.
bool WholeChecksVouch(const SetAssessment& set, const PieceHashes& hashes)
{
    if (!set.missing.empty() || !hashes.allRead)
        return false;
    const SetChecksums& checks = set.checks;
    const bool crcAbout = set.CrcApplies();
    if (!set.HasWholeChecks())
        return false;
    return (checks.wholeHex.isEmpty() || hashes.wholeHex == checks.wholeHex)
        && (!crcAbout || hashes.crc == checks.crc->crc);
}

// The whole-file check that fails on the pieces as they are, every one of them there
// and read (its file's name); empty when none does or none can be made.
QString WholeCheckFailing(const SetAssessment& set, const PieceHashes& hashes)
{
    if (!set.missing.empty() || !hashes.allRead)
        return QString();
    if (!set.checks.wholeHex.isEmpty() && hashes.wholeHex != set.checks.wholeHex)
        return FileName(ChecksumFilePath(set.base));
    if (set.CrcApplies() && hashes.crc != set.checks.crc->crc)
        return FileName(CrcFilePath(set.base));
    return QString();
}

// Recovery pieces that call a piece damaged which the set's whole-file checks vouch
// for describe another cut of the file: they are not the set's, and nothing is
// rebuilt from them. Their names, when so (the assessment then has none).
QStringList SetAsideOtherCut(SetAssessment& set, const PieceHashes& hashes)
{
    if (!set.Rebuilds())
        return {};
    bool disagree = false;
    for (size_t i = 0; i < set.pieces.size(); ++i)
        disagree = disagree || hashes.pieceHex[i] != set.ExpectedHex(i);
    if (!disagree || !WholeChecksVouch(set, hashes))
        return {};
    QStringList names;
    for (const int n : set.recovery->usable)
        names << FileName(Recovery::PiecePath(set.base, n));
    set.recovery.reset();
    return names;
}

// The pieces against the recovery trailers' lines, and the recovery pieces' payloads
// against theirs, noted in the assessment: what a join would find reading them. A
// piece only the trailers call damaged is rebuilt into nowhere first: when it comes
// out as it stands, the trailers' line for it is what is damaged.
void NoteWhatReadingFound(SetAssessment& set, const PieceHashes& hashes, const std::function<bool()>& stop)
{
    if (!set.Rebuilds())
        return;
    std::map<int, QByteArray> standing; // pieces read whole that disagree, by number
    for (size_t i = 0; i < set.pieces.size(); ++i) {
        if (hashes.pieceHex[i] && *hashes.pieceHex[i] != set.ExpectedHex(i)) {
            set.NoteDamaged(i);
            standing[set.numbers[i]] = *hashes.pieceHex[i];
        }
    }
    // Counted only when their payloads are whole, as a join would find them.
    CheckRecoveryPayloads(set, kAllRecoveryPieces, stop);
    if (standing.empty() || set.checks.ChecksPieces() || set.TooManyLost() || (stop && stop()))
        return;
    const std::vector<int> lost = set.Lost();
    const std::vector<int> using_(
        set.wholeRecovery.begin(), set.wholeRecovery.begin() + static_cast<long>(lost.size()));
    std::map<int, QByteArray> rebuilt;
    QString why;
    Recovery::Rebuild(
        set.recovery->set, set.DataPaths(), set.base, using_, lost,
        [](int, qint64, const std::uint8_t*, qint64) { return true; }, {.inTurn = stop, .anyTime = stop}, why,
        &rebuilt);
    if (!stop || !stop())
        set.NoteRebuiltAsStanding(rebuilt, standing);
}

// The recovery pieces: each against its line, those found damaged, and whether the set
// can be rebuilt.
void CheckRecovery(SetAssessment& set, SetCheck& check, const std::function<bool()>& stop)
{
    RecoveryPieceLines(set, check, stop);
    for (const QString& name : set.damagedRecovery) {
        if (std::none_of(check.lines.begin(), check.lines.end(),
                [&name](const Line& line) { return line.name == name; }))
            check.lines.push_back({Line::Subject::RecoveryPiece, name, Line::Verdict::Damaged});
    }
    if (!set.Rebuilds())
        return;
    if (set.beyond)
        check.lines.push_back({Line::Subject::Piece, set.beyond->piece, Line::Verdict::NotListed});
    Line line {Line::Subject::Set, FileName(set.base), Line::Verdict::Ok};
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

SetCheck CheckSet(SetAssessment& set, const std::function<bool()>& stop)
{
    SetCheck check;
    check.checks = set.checks;
    if (set.pieces.empty() && !ItemExists(ChecksumFilePath(set.base))
        && Recovery::NumbersPresent(set.base).empty()) {
        check.problem = SetCheck::Problem::NoSet;
        return check;
    }
    if (!set.gap.isEmpty())
        check.lines.push_back({Line::Subject::Piece, set.gap, Line::Verdict::Missing});
    const SetChecksums& checks = set.checks;
    if (checks.problem == SetChecksums::Problem::Unreadable
        || checks.problem == SetChecksums::Problem::Conflicting) {
        check.problem = SetCheck::Problem::Checksums;
        return check;
    }
    if (set.twoCuts) {
        check.problem = SetCheck::Problem::Checksums;
        check.checks = *set.twoCuts;
        return check;
    }
    QStringList missing = checks.listedMissing;
    for (const QString& lost : set.NamesOf(set.missing)) {
        if (!missing.contains(lost))
            missing << lost;
    }
    std::sort(missing.begin(), missing.end());
    for (const QString& lost : missing) {
        if (lost != set.gap)
            check.lines.push_back({Line::Subject::Piece, lost, Line::Verdict::Missing});
    }
    const PieceHashes hashes = HashPieces(set, stop);
    const QStringList otherCut = SetAsideOtherCut(set, hashes);
    for (const QString& name : otherCut)
        check.lines.push_back({Line::Subject::RecoveryPiece, name, Line::Verdict::NotTrustedOtherCut});
    NoteWhatReadingFound(set, hashes, stop);
    CheckPieces(set, hashes, check);
    CheckWholeFile(set, hashes, set.gap.isEmpty() && checks.listedMissing.isEmpty() && hashes.allRead, check);
    if (stop && stop()) {
        check.problem = SetCheck::Problem::Stopped;
        return check;
    }
    CheckRecovery(set, check, stop);
    if (stop && stop()) {
        check.problem = SetCheck::Problem::Stopped;
        return check;
    }
    // Lines about other files stop nothing: the join ignores them too.
    for (const QString& other : checks.notChecked)
        check.lines.push_back({Line::Subject::Other, other, Line::Verdict::NotChecked});
    if (!checks.crcAboutOther.isEmpty())
        check.lines.push_back({Line::Subject::Other, checks.crcAboutOther, Line::Verdict::AboutAnotherFile});
    for (const QString& sidecar : checks.distrusted)
        check.lines.push_back({Line::Subject::Other, sidecar, Line::Verdict::NotTrustedOwner});
    // Recovery pieces that cannot be used (malformed, of a newer format) check nothing.
    if (!checks.ChecksAnything() && checks.problem == SetChecksums::Problem::None && !set.Rebuilds()) {
        bool larger = false;
        const QString uneven = FirstUnevenPiece(set.pieces, &larger);
        if (!uneven.isEmpty())
            check.lines.push_back(
                {Line::Subject::Piece, uneven, larger ? Line::Verdict::Larger : Line::Verdict::Smaller});
        check.problem = SetCheck::Problem::NothingToCheck;
    }
    return check;
}

namespace {

// The data pieces that are not whole: missing, or not matching their line in the
// recovery pieces; what stands at a damaged one's name is kept, so that only that
// item is replaced.
std::map<int, FileIdentity> FindDamaged(SetAssessment& set, const PieceHashes& hashes)
{
    std::map<int, FileIdentity> standing;
    for (size_t i = 0; i < set.pieces.size(); ++i) {
        if (hashes.pieceHex[i] == set.ExpectedHex(i))
            continue;
        set.NoteDamaged(i);
        if (const auto identity = ItemIdentity(set.pieces[i].path))
            standing[set.numbers[i]] = *identity;
    }
    return standing;
}

// The permission bits files written back to the set get: those of its first piece
// (or recovery piece, when every piece is lost) that is its own, never of a file
// another user could have put there.
int SetMode(const SetAssessment& set)
{
    PieceSet all = set.pieces;
    all.insert(all.end(), set.recoveryPieces.begin(), set.recoveryPieces.end());
    for (const PieceStamp& piece : all) {
        if (set.Trusts(piece.path))
            return ModeOf(piece.path).value_or(0600) & 0777;
    }
    return 0600; // nothing to go by: private
}

// The recovery pieces whose line in the checksum file vouches for them as they are:
// never made again.
std::vector<int> ListedWhole(const SetAssessment& set, const std::function<bool()>& stop)
{
    std::vector<int> whole;
    const QString folder = QFileInfo(set.base).absolutePath();
    for (const ChecksumEntry& entry : set.checks.recoveryLines) {
        const QString path = folder + QLatin1Char('/') + entry.name;
        if (set.Trusts(path) && MatchesItsLine(set, path, entry, stop))
            whole.push_back(entry.name.right(3).toInt());
    }
    return whole;
}

// The recovery pieces a repair never makes again: those whole, those their checksum
// line vouches for, those of a newer format (their own program may use them), and
// another user's file under a recovery piece's name.
std::vector<int> NeverRemade(
    const SetAssessment& set, const std::vector<int>& whole, const std::function<bool()>& stop)
{
    std::vector<int> kept = whole;
    for (const int n : ListedWhole(set, stop))
        kept.push_back(n);
    for (const QString& newer : set.newerRecovery)
        kept.push_back(newer.right(3).toInt());
    for (const Recovery::Distrusted& other : set.distrusted) {
        if (other.why == Recovery::Distrust::OtherOwner)
            kept.push_back(other.name.right(3).toInt());
    }
    return kept;
}

// The data pieces 1..k as they were found whole, held open: the files the check read
// (whatever stands at their names now), and the pieces written back, opened again
// only while they are still the files written and a trusted owner's. A piece left
// closed makes the remake fail.
std::vector<RawFile> CheckedDataPieces(
    const SetAssessment& set, PieceHashes& hashes, const std::map<int, FileIdentity>& written)
{
    std::vector<RawFile> pieces(static_cast<size_t>(set.PieceCount()));
    for (size_t i = 0; i < set.pieces.size() && i < hashes.files.size(); ++i) {
        const auto n = static_cast<size_t>(set.numbers[i]);
        if (n >= 1 && n <= pieces.size() && !set.IsDamaged(i) && !written.contains(static_cast<int>(n)))
            pieces[n - 1] = std::move(hashes.files[i]);
    }
    for (const auto& [n, identity] : written) {
        RawFile file = RawFile::OpenForReading(set.PathOf(n));
        if (file.Identity() == identity && BelongsTo(file, set.trustedOwners))
            pieces[static_cast<size_t>(n) - 1] = std::move(file);
    }
    return pieces;
}

// Writes the lost data pieces back: each rebuilt piece is checked, then takes its
// name where that is free, or where it still holds the damaged piece examined.
RunOutcome RebuildDataPieces(SetAssessment& set, const std::vector<int>& using_,
    const std::map<int, FileIdentity>& damaged, std::map<int, FileIdentity>& written, RepairReport& report,
    const std::function<bool()>& stop)
{
    const std::vector<int> lost = set.Lost();
    std::map<int, PendingFile> outputs;
    for (const int n : lost) {
        outputs.emplace(n, PendingFile::Create(set.PathOf(n)));
        if (!outputs.at(n).IsOpen()) {
            report.problem = RepairReport::Problem::CannotWrite;
            report.name = FileName(set.PathOf(n));
            return RunOutcome::Failed;
        }
    }
    QString why;
    std::atomic<int> writeError {0};
    std::atomic<int> writeFailed {0};
    const bool rebuilt = Recovery::Rebuild(
        set.recovery->set, set.DataPaths(), set.base, using_, lost,
        [&](int n, qint64 offset, const std::uint8_t* data, qint64 length) {
            if (WriteAllAtUnlessZeros(outputs.at(n).File().Descriptor(), offset, data, length))
                return true;
            writeError = errno;
            writeFailed = n;
            return false;
        },
        {.inTurn = stop, .anyTime = stop}, why);
    if (stop())
        return RunOutcome::Stopped;
    // A full disk is a full disk, never a piece that could not be read.
    if (!rebuilt && IsDiskFull(writeError)) {
        report.problem = RepairReport::Problem::NoRoom;
        report.name = FileName(set.PathOf(writeFailed));
        return RunOutcome::Failed;
    }
    if (!rebuilt) {
        report.problem = RepairReport::Problem::RebuildFailed;
        report.name = why;
        return RunOutcome::Failed;
    }
    // Written back with the set's permissions, whatever the umask is now.
    const int mode = SetMode(set);
    const Recovery::Trailer& described = set.recovery->set;
    for (auto& [n, file] : outputs) {
        // Zeros were left as holes: the piece takes its full length now.
        if (!file.File().ExtendTo(Recovery::DataPieceLength(described.fileLength, described.pieceSize, n))) {
            report.problem = RepairReport::Problem::CannotWrite;
            report.name = FileName(set.PathOf(n));
            return RunOutcome::Failed;
        }
        SetModeBestEffort(file.File().Descriptor(), mode);
        const FileIdentity made = file.File().Identity(); // the name it takes keeps its inode
        const auto examined = damaged.find(n);
        const bool named = examined == damaged.end()
            ? file.Commit(PendingFile::Flush::Yes, PendingFile::Standing::MustBeFree)
            : file.Commit(PendingFile::Flush::Yes, PendingFile::Standing::ReplaceExamined, examined->second);
        if (!named) {
            report.problem = RepairReport::Problem::NotPlaced;
            report.name = FileName(set.PathOf(n));
            return RunOutcome::Failed;
        }
        written[n] = made;
    }
    report.rebuilt = set.NamesOf(lost);
    return RunOutcome::Completed;
}

} // namespace

RunOutcome RepairSet(SetAssessment& set, RepairReport& report, const std::function<bool()>& stop)
{
    report = RepairReport();
    // Recovery pieces of two cuts: which pieces are the set's is not known.
    if (set.twoCuts) {
        report.problem = RepairReport::Problem::Checksums;
        report.checks = *set.twoCuts;
        return RunOutcome::Failed;
    }
    if (!set.Rebuilds()) {
        report.problem = !set.newerRecovery.isEmpty() ? RepairReport::Problem::NewerVersion
            : !set.damagedRecovery.isEmpty()          ? RepairReport::Problem::RecoveryDamaged
                                                      : RepairReport::Problem::NoRecovery;
        report.name = FileName(set.base);
        report.lost = set.newerRecovery.isEmpty() ? set.damagedRecovery : set.newerRecovery;
        return RunOutcome::Failed;
    }
    // A set the join refuses for what its checksum files say (or for a piece past
    // the set the recovery pieces describe) is not written to either.
    if (const SetChecksums* refusal = set.ChecksumRefusal()) {
        report.problem = RepairReport::Problem::Checksums;
        report.checks = *refusal;
        return RunOutcome::Failed;
    }
    // The files read are kept open: recovery pieces made again are made from them.
    PieceHashes hashes = HashPieces(set, stop, true);
    if (stop())
        return RunOutcome::Stopped; // a piece not read whole says nothing
    // Pieces a trusted whole-file check vouches for are never rewritten: recovery
    // pieces that disagree with them describe another cut of the file, and nothing is
    // made from them.
    if (!SetAsideOtherCut(set, hashes).isEmpty())
        return RunOutcome::Completed;
    const std::map<int, FileIdentity> damaged = FindDamaged(set, hashes);
    // Every usable recovery piece is read: those found damaged are made again.
    NoteWhatReadingFound(set, hashes, stop);
    if (stop())
        return RunOutcome::Stopped;
    const std::vector<int> whole = set.wholeRecovery;
    // Every piece matches its line, yet the whole file does not match its own: nothing
    // here says which piece is wrong, so nothing is written (as a join keeps nothing).
    if (set.Lost().empty()) {
        if (const QString failing = WholeCheckFailing(set, hashes); !failing.isEmpty()) {
            report.problem = RepairReport::Problem::WholeFileDiffers;
            report.name = failing;
            return RunOutcome::Failed;
        }
    }
    // Never made again over: a recovery piece its checksum line vouches for, and one
    // of a newer format, which its own program may use.
    const std::vector<int> kept = NeverRemade(set, whole, stop);
    std::map<int, FileIdentity> recoveryStanding;
    const std::vector<int> remake
        = Recovery::RecoveryPiecesToRemake(set.base, kept, set.recovery->set.m, recoveryStanding);
    if (set.Lost().empty() && remake.empty())
        return RunOutcome::Completed;
    if (set.TooManyLost()) {
        report.problem = RepairReport::Problem::TooManyLost;
        report.lost = set.NamesOf(set.Lost());
        report.recoveryPieces = set.RecoveryCount();
        return RunOutcome::Failed;
    }
    std::map<int, FileIdentity> written;
    if (!set.Lost().empty()) {
        const RunOutcome outcome = RebuildDataPieces(set, whole, damaged, written, report, stop);
        if (outcome != RunOutcome::Completed)
            return outcome;
    }
    if (remake.empty())
        return RunOutcome::Completed;
    if (!Recovery::RemakeRecoveryPieces(set.base, set.recovery->set, CheckedDataPieces(set, hashes, written),
            remake, recoveryStanding, SetMode(set), {.inTurn = stop, .anyTime = stop})) {
        if (stop())
            return RunOutcome::Stopped;
        report.problem = RepairReport::Problem::RemakeFailed;
        return RunOutcome::Failed;
    }
    for (const int n : remake)
        report.remade << FileName(Recovery::PiecePath(set.base, n));
    return RunOutcome::Completed;
}

QString RepairProblemText(const RepairReport& report)
{
    switch (report.problem) {
    case RepairReport::Problem::None: return QString();
    case RepairReport::Problem::NoRecovery: return EngineTexts::NothingToRepairFrom(report.name);
    case RepairReport::Problem::WholeFileDiffers: return EngineTexts::PiecesDifferFromWhole(report.name);
    case RepairReport::Problem::RecoveryDamaged:
        return EngineTexts::RecoveryPiecesDamaged(report.name, report.lost);
    case RepairReport::Problem::NewerVersion: return EngineTexts::MadeByNewerVersion(report.lost);
    case RepairReport::Problem::Checksums: return SetChecksumsProblemText(report.checks);
    case RepairReport::Problem::TooManyLost:
        return EngineTexts::TooManyLost(report.lost, report.recoveryPieces, EngineTexts::LostFor::Repair);
    case RepairReport::Problem::CannotWrite: return EngineTexts::CannotBeWritten(report.name);
    case RepairReport::Problem::RebuildFailed:
        return EngineTexts::NotRebuilt(report.name, EngineTexts::Joined::No);
    case RepairReport::Problem::NotPlaced: return EngineTexts::NotPutInPlace(report.name);
    case RepairReport::Problem::NoRoom: return EngineTexts::NoRoomForJoin(report.name);
    case RepairReport::Problem::RemakeFailed: return EngineTexts::RecoveryNotMadeAgain();
    }
    return QString();
}
