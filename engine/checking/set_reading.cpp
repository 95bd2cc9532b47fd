/*
 * Reads every piece of a set once and notes what that reading shows in the set's assessment, for
 * verify and repair alike. HashPieces runs the single pass and gives each piece's hash along with
 * the SHA-256 and CRC-32 of all the pieces in order. The other functions work from those hashes.
 * SetAsideOtherCut and NoteWhatReadingFound change the assessment through Learn, and both act only
 * when the set Rebuilds.
 */
#include "engine/checking/set_reading.h"

#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"
#include "engine/reading/piece_checks.h"
#include "engine/reading/set_pass.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/sets/whole_sums.h"

#include <QFileInfo>

#include <algorithm>
#include <map>

namespace SetReading {

QString FileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

namespace {

// How much of a piece the pass hands the checks at a time.
constexpr qint64 kPassLoad = qint64 {8} * 1024 * 1024;

// The lines every piece is read against: each one's (the checksum file's, or with
// recovery pieces their trailers'), the whole file's and the CRC file's.
SetChecksums LinesOf(const SetAssessment& set)
{
    SetChecksums lines;
    lines.pieceHex = set.PieceLines();
    // When no piece has a line of its own, the list is cleared, so PieceChecks gets no per-piece
    // lines at all rather than one empty line per piece.
    if (std::all_of(lines.pieceHex.begin(), lines.pieceHex.end(),
            [](const QByteArray& hex) { return hex.isEmpty(); }))
        lines.pieceHex.clear();
    lines.wholeHex = set.Checks().wholeHex;
    lines.crc = set.Checks().crc;
    return lines;
}

} // namespace

PieceHashes HashPieces(const SetAssessment& set, const std::function<bool()>& stop, KeepFiles keep)
{
    const SetChecksums lines = LinesOf(set);
    PieceChecks checks(lines, PieceChecks::Whole::Always);
    StopTestObserver observer(stop);
    SetPass pass(set, SetPass::Into {}, kPassLoad, set.Length(), observer,
        keep == KeepFiles::Yes ? SetPass::KeepFiles::Yes : SetPass::KeepFiles::No);
    const RunOutcome outcome = pass.Run(checks, SetPass::Damage::GoesOn);
    const PieceChecks::Found found = checks.Finish();
    const WholeValues whole = checks.TakeWhole();
    std::vector<RawFile> files = pass.TakeFiles();
    const std::vector<size_t>& unopened = pass.Unopened();

    PieceHashes hashes;
    hashes.wholeHex = whole.sha256.value_or(QByteArray());
    hashes.crc = whole.crc32.value_or(0);
    hashes.allRead = outcome == RunOutcome::Completed;
    // A pass that stopped early counts every piece as unread, so allRead ends false and each
    // pieceHex entry is empty.
    for (size_t i = 0; i < set.Pieces().size(); ++i) {
        // Read whole: what it hashed to when it failed its line, else the line it matched.
        const bool read = outcome == RunOutcome::Completed && !set.IsDamaged(i)
            && !found.unreadable.contains(i)
            && std::find(unopened.begin(), unopened.end(), i) == unopened.end();
        const auto damaged = found.damaged.find(i);
        // A piece that was read but failed keeps the hash it actually had, and a matching piece
        // gets its expected line, so callers can compare directly with ExpectedHex.
        hashes.pieceHex.push_back(!read          ? std::nullopt
                : damaged != found.damaged.end() ? std::optional<QByteArray>(damaged->second)
                                                 : std::optional<QByteArray>(set.ExpectedHex(i)));
        if (keep == KeepFiles::Yes)
            hashes.files.push_back(read ? std::move(files[i]) : RawFile());
        hashes.allRead = hashes.allRead && read;
    }
    return hashes;
}

bool MatchesItsLine(const SetAssessment& set, const QString& path, const ChecksumEntry& entry,
    const std::function<bool()>& stop)
{
    const int n = set.Files().RecoveryNumberOf(entry.name);
    const std::vector<int>& usable = set.UsableRecovery();
    // A usable recovery piece is taken as matching without being read again; any other piece is
    // hashed from its file.
    if (std::find(usable.begin(), usable.end(), n) != usable.end())
        return true;
    return FileSha256(path, -1, stop) == entry.hex;
}

QString WholeCheckFailing(const SetAssessment& set, const PieceHashes& hashes)
{
    // With a piece missing or not read whole, the whole-file values cover only part of the file,
    // so no check is reported as failing.
    if (!set.Missing().empty() || !hashes.allRead)
        return QString();
    const auto failure = set.WholeCheckFails({hashes.wholeHex, hashes.crc});
    return failure ? failure->file : QString();
}

bool SetAsideOtherCut(SetAssessment& set, const PieceHashes& hashes)
{
    bool disagree = false;
    // An unread piece (an empty entry) also counts as disagreeing, since it never equals an
    // expected line.
    for (size_t i = 0; set.Rebuilds() && i < set.Pieces().size(); ++i)
        disagree = disagree || hashes.pieceHex[i] != set.ExpectedHex(i);
    return disagree
        && set.Learn({.what = SetAssessment::Found::What::OtherCut,
            .whole = {hashes.wholeHex, hashes.crc},
            .everyPieceRead = hashes.allRead});
}

void NoteWhatReadingFound(SetAssessment& set, const PieceHashes& hashes, const std::function<bool()>& stop)
{
    if (!set.Rebuilds())
        return;
    std::map<int, QByteArray> standing; // pieces read whole that disagree, by number
    for (size_t i = 0; i < set.Pieces().size(); ++i) {
        // Only pieces read whole that differ from their line are marked damaged and kept as they
        // stand.
        if (hashes.pieceHex[i] && *hashes.pieceHex[i] != set.ExpectedHex(i)) {
            set.Learn({SetAssessment::Found::What::PieceDamaged, set.Numbers()[i]});
            standing[set.Numbers()[i]] = *hashes.pieceHex[i];
        }
    }
    // Counted only when their payloads are whole, as a join would find them.
    CheckRecoveryPayloads(set, kAllRecoveryPieces, stop);
    // Nothing is rebuilt when nothing disagrees, when the checksum file checks the pieces itself,
    // when too many pieces are lost, or when the user stopped.
    if (standing.empty() || set.Checks().ChecksPieces() || set.TooManyLost() || (stop && stop()))
        return;
    const std::vector<int> lost = set.Lost();
    // Uses as many whole recovery pieces as there are lost pieces: with two lost,
    // WholeRecovery()[0] and [1].
    const std::vector<int> using_(
        set.WholeRecovery().begin(), set.WholeRecovery().begin() + static_cast<long>(lost.size()));
    std::map<int, QByteArray> rebuilt;
    QString why;
    // The writer accepts each block and drops it, so the rebuild writes nothing, and the hashes it
    // makes land in `rebuilt`.
    Recovery::Rebuild(
        set.Described(), set.DataPaths(), set.Base(), using_, lost,
        [](int, qint64, const std::uint8_t*, qint64) { return true; }, {.inTurn = stop, .anyTime = stop}, why,
        &rebuilt);
    // A rebuild cut short by stop is not learned, because its hashes would be partial.
    if (!stop || !stop())
        set.Learn({.what = SetAssessment::Found::What::RebuiltAsStanding,
            .rebuiltHex = std::move(rebuilt),
            .standingHex = std::move(standing)});
}

} // namespace SetReading
