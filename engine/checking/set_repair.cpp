#include "engine/checking/set_repair.h"

#include "engine/checking/set_reading.h"
#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/engine_texts.h"
#include "engine/recovery/rebuilt_files.h"
#include "engine/recovery/recovery_pieces.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>

using SetReading::FileName;
using SetReading::PieceHashes;

namespace {

// The data pieces that are not whole: missing, or not matching their line in the
// recovery pieces; what stands at a damaged one's name is kept, so that only that
// item is replaced.
std::map<int, FileIdentity> FindDamaged(SetAssessment& set, const PieceHashes& hashes)
{
    std::map<int, FileIdentity> standing;
    for (size_t i = 0; i < set.Pieces().size(); ++i) {
        if (hashes.pieceHex[i] == set.ExpectedHex(i))
            continue;
        set.Learn({SetAssessment::Found::What::PieceDamaged, set.Numbers()[i]});
        if (const auto identity = ItemIdentity(set.Pieces()[i].path))
            standing[set.Numbers()[i]] = *identity;
    }
    return standing;
}

// The permission bits files written back to the set get: those of its first piece
// (or recovery piece, when every piece is lost) that is its own, never of a file
// another user could have put there.
int SetMode(const SetAssessment& set)
{
    PieceSet all = set.Pieces();
    all.insert(all.end(), set.RecoveryPieces().begin(), set.RecoveryPieces().end());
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
    const QString folder = QFileInfo(set.Base()).absolutePath();
    for (const ChecksumEntry& entry : set.Checks().recoveryLines) {
        const QString path = folder + QLatin1Char('/') + entry.name;
        if (set.Trusts(path) && SetReading::MatchesItsLine(set, path, entry, stop))
            whole.push_back(set.Files().RecoveryNumberOf(entry.name));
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
    for (const QString& newer : set.NewerRecovery())
        kept.push_back(set.Files().RecoveryNumberOf(newer));
    for (const Recovery::Distrusted& other : set.Distrusted()) {
        if (other.why == Recovery::Distrust::OtherOwner)
            kept.push_back(set.Files().RecoveryNumberOf(other.name));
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
    for (size_t i = 0; i < set.Pieces().size() && i < hashes.files.size(); ++i) {
        const auto n = static_cast<size_t>(set.Numbers()[i]);
        if (n >= 1 && n <= pieces.size() && !set.IsDamaged(i) && !written.contains(static_cast<int>(n)))
            pieces[n - 1] = std::move(hashes.files[i]);
    }
    for (const auto& [n, identity] : written) {
        RawFile file = RawFile::OpenForReading(set.PathOf(n));
        if (file.Identity() == identity && set.Trusts(file))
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
    Recovery::RebuiltFiles rebuilt = Recovery::RebuildIntoFiles(
        set.Described(), set.DataPaths(), set.Base(), using_, lost, {.inTurn = stop, .anyTime = stop});
    if (stop())
        return RunOutcome::Stopped;
    using Problem = Recovery::RebuiltFiles::Problem;
    if (rebuilt.problem == Problem::RebuildFailed) {
        report.problem = RepairReport::Problem::RebuildFailed;
        report.name = rebuilt.why;
        return RunOutcome::Failed;
    }
    if (rebuilt.problem != Problem::None) {
        // A full disk is a full disk, never a piece that could not be read.
        report.problem = rebuilt.problem == Problem::NoRoom ? RepairReport::Problem::NoRoom
                                                            : RepairReport::Problem::CannotWrite;
        report.name = FileName(set.PathOf(rebuilt.piece));
        return RunOutcome::Failed;
    }
    // Written back with the set's permissions, whatever the umask is now.
    const int mode = SetMode(set);
    for (auto& [n, file] : rebuilt.files) {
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

// The end of a repair that did what it could: a set whose recovery piece's place
// holds another user's file is not whole again (that file is not the repair's to
// replace), and the repair says so.
RunOutcome StrangersInTheWay(const SetAssessment& set, RepairReport& report)
{
    for (const Recovery::Distrusted& other : set.Distrusted()) {
        const int n = set.Files().RecoveryNumberOf(other.name);
        if (other.why == Recovery::Distrust::OtherOwner && n >= 1 && n <= set.Described().m)
            report.lost << other.name;
    }
    if (report.lost.isEmpty())
        return RunOutcome::Completed;
    report.problem = RepairReport::Problem::NotRemade;
    return RunOutcome::Failed;
}

// What stops a repair before a byte is read; true, with the report saying why, when
// something does.
bool RefuseRepair(const SetAssessment& set, RepairReport& report)
{
    // Recovery pieces of two cuts: which pieces are the set's is not known.
    if (set.TwoCuts()) {
        report.problem = RepairReport::Problem::Checksums;
        report.checks = *set.TwoCuts();
        return true;
    }
    if (!set.Rebuilds()) {
        report.problem = !set.NewerRecovery().isEmpty() ? RepairReport::Problem::NewerVersion
            : !set.DamagedRecovery().isEmpty()          ? RepairReport::Problem::RecoveryDamaged
                                                        : RepairReport::Problem::NoRecovery;
        report.name = set.Files().BaseName();
        report.lost = set.NewerRecovery().isEmpty() ? set.DamagedRecovery() : set.NewerRecovery();
        return true;
    }
    // A set the join refuses for what its checksum files say (or for a piece past
    // the set the recovery pieces describe) is not written to either.
    if (const SetChecksums* refusal = set.ChecksumRefusal()) {
        report.problem = RepairReport::Problem::Checksums;
        report.checks = *refusal;
        return true;
    }
    return false;
}

} // namespace

RunOutcome RepairSet(SetAssessment& set, RepairReport& report, const std::function<bool()>& stop)
{
    report = RepairReport();
    if (RefuseRepair(set, report))
        return RunOutcome::Failed;
    // The files read are kept open: recovery pieces made again are made from them.
    PieceHashes hashes = SetReading::HashPieces(set, stop, SetReading::KeepFiles::Yes);
    if (stop())
        return RunOutcome::Stopped; // a piece not read whole says nothing
    // Pieces a trusted whole-file check vouches for are never rewritten: recovery
    // pieces that disagree with them describe another cut of the file, and nothing is
    // made from them.
    if (SetReading::SetAsideOtherCut(set, hashes))
        return RunOutcome::Completed;
    const std::map<int, FileIdentity> damaged = FindDamaged(set, hashes);
    // Every usable recovery piece is read: those found damaged are made again.
    SetReading::NoteWhatReadingFound(set, hashes, stop);
    if (stop())
        return RunOutcome::Stopped;
    const std::vector<int> whole = set.WholeRecovery();
    // Every piece matches its line, yet the whole file does not match its own: nothing
    // here says which piece is wrong, so nothing is written (as a join keeps nothing).
    if (set.Lost().empty()) {
        if (const QString failing = SetReading::WholeCheckFailing(set, hashes); !failing.isEmpty()) {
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
        = Recovery::RecoveryPiecesToRemake(set.Base(), kept, set.Described().m, recoveryStanding);
    if (set.Lost().empty() && remake.empty())
        return StrangersInTheWay(set, report);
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
        return StrangersInTheWay(set, report);
    if (!Recovery::RemakeRecoveryPieces(set.Base(), set.Described(), CheckedDataPieces(set, hashes, written),
            remake, recoveryStanding, SetMode(set), {.inTurn = stop, .anyTime = stop})) {
        if (stop())
            return RunOutcome::Stopped;
        report.problem = RepairReport::Problem::RemakeFailed;
        return RunOutcome::Failed;
    }
    for (const int n : remake)
        report.remade << FileName(set.Files().RecoveryPiece(n));
    return StrangersInTheWay(set, report);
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
    case RepairReport::Problem::NotRemade: return EngineTexts::NotRemadeOverAStranger(report.lost);
    case RepairReport::Problem::RebuildFailed:
        return EngineTexts::NotRebuilt(report.name, EngineTexts::Joined::No);
    case RepairReport::Problem::NotPlaced: return EngineTexts::NotPutInPlace(report.name);
    case RepairReport::Problem::NoRoom: return EngineTexts::NoRoomForJoin(report.name);
    case RepairReport::Problem::RemakeFailed: return EngineTexts::RecoveryNotMadeAgain();
    }
    return QString();
}
