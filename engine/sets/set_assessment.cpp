#include "engine/sets/set_assessment.h"

#include "engine/pieces/checksums.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

#include <unistd.h>

namespace {

// The set as its recovery pieces describe it: pieces 1..k, each where its name puts
// it; a piece longer than its place is damaged before a byte is read.
void TakeDescribedPieces(SetAssessment& set)
{
    const Recovery::Trailer& described = set.recovery->set;
    for (int n = 1; n <= described.k; ++n) {
        const PieceStamp stamp = StampOf(set.PathOf(n));
        if (stamp.size < 0) {
            set.missing.push_back(n);
            continue;
        }
        set.pieces.push_back(stamp);
        set.numbers.push_back(n);
        // Another user's piece in a slot of the set is never read: it is rebuilt.
        const bool foreign = !set.Trusts(stamp.path);
        if (foreign)
            set.distrustedPieces << QFileInfo(stamp.path).fileName();
        if (foreign || stamp.size > Recovery::DataPieceLength(described.fileLength, described.pieceSize, n))
            set.damaged.push_back(n);
    }
    // The set's own recovery pieces, which go with it after a join: never a file that
    // is not its own.
    for (const int n : Recovery::NumbersPresent(set.base)) {
        const QString path = Recovery::PiecePath(set.base, n);
        const QString name = QFileInfo(path).fileName();
        if (std::none_of(set.distrusted.begin(), set.distrusted.end(),
                [&name](const Recovery::Distrusted& other) { return other.name == name; }))
            set.recoveryPieces.push_back(StampOf(path));
    }
    set.length = described.fileLength;
}

// A plain set: every consecutive piece from 001 on.
void TakeRunOfPieces(SetAssessment& set, const QString& firstPiece)
{
    set.gap = FindMissingPiece(firstPiece);
    set.pieces = TakePieceSet(firstPiece);
    for (size_t i = 0; i < set.pieces.size(); ++i) {
        set.numbers.push_back(static_cast<int>(i) + 1);
        // Nothing here rebuilds another user's piece: it is joined only with the
        // user's word (the plan asks).
        if (!set.Trusts(set.pieces[i].path))
            set.distrustedPieces << QFileInfo(set.pieces[i].path).fileName();
    }
    set.length = PieceSetLength(set.pieces);
}

// Whose files speak for the set: the user who looks, and the owner of its pieces
// when every piece standing there has the same one (a set received from another
// account). A piece another user planted among the user's own does not make them
// an owner.
std::vector<uid_t> TrustedOwners(const QString& base)
{
    std::vector<uid_t> owners {::geteuid()};
    std::optional<uid_t> common;
    for (const qint64 n : PieceNumbersPresent(base)) {
        const auto owner = OwnerOf(PieceFilePath(base, n));
        if (!owner || (common && *common != *owner))
            return owners;
        common = owner;
    }
    if (common && *common != owners.front())
        owners.push_back(*common);
    return owners;
}

// The recovery pieces beside the set: of a newer version, those to be used, those
// that are not the set's, those that cannot be used, and whether they come from two
// cuts the pieces cannot tell apart.
void TakeRecoveryPieces(SetAssessment& set, Recovery::Lines lines)
{
    const TrustTest trusted = [&set](const QString& path) { return set.Trusts(path); };
    const QString folder = QFileInfo(set.base).absolutePath() + QLatin1Char('/');
    for (const QString& newer : Recovery::NewerVersionPieces(set.base)) {
        if (trusted(folder + newer))
            set.newerRecovery << newer;
    }
    const QString sums = ChecksumFilePath(set.base);
    const auto listed = trusted(sums) ? ReadChecksumFile(sums) : std::nullopt;
    auto recovery
        = Recovery::FindRecovery(set.base, listed ? &*listed : nullptr, trusted, set.distrusted, lines);
    if (!recovery)
        return;
    if (recovery->undecided) {
        SetChecksums two;
        two.problem = SetChecksums::Problem::RecoveryOfTwoCuts;
        two.sidecar = QFileInfo(set.base).fileName();
        QStringList names;
        for (const Recovery::Distrusted& other : set.distrusted) {
            if (other.why == Recovery::Distrust::OtherCut)
                names << other.name;
        }
        two.piece = names.join(QStringLiteral(", "));
        set.twoCuts = two;
    }
    set.damagedRecovery = recovery->bad;
    if (recovery->usable.empty())
        return;
    set.recovery = std::move(*recovery);
    // Kept in one place from here on: the assessment's.
    set.wholeRecovery = std::exchange(set.recovery->payloadWhole, {});
}

// What the set's other files say against its recovery pieces: a piece past the set
// they describe, a CRC file about a file of another length.
void NoteDisagreements(SetAssessment& set)
{
    // A piece file past the set that another user could have put there is not the
    // set's: it stops nothing (a plain set's last piece is known only by its run).
    SetChecksums beyond;
    if (Recovery::NotePieceBeyondSet(set.base, *set.recovery, beyond)
        && set.Trusts(set.PathOf(set.recovery->set.k + 1)))
        set.beyond = beyond;
    // The CRC file and the recovery pieces must describe a file of one length:
    // recovery pieces of another cut never outvote it.
    if (set.checks.crc && set.checks.crc->size != set.length) {
        SetChecksums crc;
        crc.problem = SetChecksums::Problem::CrcSizeDiffers;
        crc.sidecar = QFileInfo(CrcFilePath(set.base)).fileName();
        set.crcDisagrees = crc;
    }
}

} // namespace

SetAssessment AssessSet(const QString& firstPiece, SetChecks checks, Recovery::Lines lines)
{
    const bool verify = checks == SetChecks::Read;
    SetAssessment set;
    set.base = PieceBase(firstPiece);
    set.checked = verify;
    set.trustedOwners = TrustedOwners(set.base);
    const TrustTest trusted = [&set](const QString& path) { return set.Trusts(path); };
    if (verify)
        TakeRecoveryPieces(set, lines);
    if (set.recovery)
        TakeDescribedPieces(set);
    else
        TakeRunOfPieces(set, firstPiece);
    if (!verify)
        return set;
    set.checks = ReadSetChecksums(set.base, set.pieces, trusted);
    if (set.recovery)
        NoteDisagreements(set);
    return set;
}

const SetChecksums* SetAssessment::ChecksumRefusal() const
{
    using Problem = SetChecksums::Problem;
    if (!checked)
        return nullptr;
    if (twoCuts)
        return &*twoCuts;
    if (Rebuilds()) {
        // Only the checksum file's own faults stop a rebuilding join; the pieces it
        // lists that are missing are the ones to rebuild.
        if (checks.problem == Problem::Unreadable || checks.problem == Problem::Conflicting)
            return &checks;
        if (crcDisagrees)
            return &*crcDisagrees;
        return beyond ? &*beyond : nullptr;
    }
    return checks.problem == Problem::None ? nullptr : &checks;
}

qint64 SetAssessment::PieceCount() const
{
    return Rebuilds() ? recovery->set.k : static_cast<qint64>(pieces.size());
}

int SetAssessment::RecoveryCount() const
{
    return recovery ? static_cast<int>(recovery->usable.size()) : 0;
}

std::vector<int> SetAssessment::Lost() const
{
    std::vector<int> lost = missing;
    lost.insert(lost.end(), damaged.begin(), damaged.end());
    std::sort(lost.begin(), lost.end());
    lost.erase(std::unique(lost.begin(), lost.end()), lost.end());
    return lost;
}

bool SetAssessment::TooManyLost() const
{
    if (!Rebuilds())
        return false;
    return static_cast<int>(Lost().size()) > RecoveryCount();
}

QString SetAssessment::PathOf(int n) const
{
    return PieceFilePath(base, n);
}

QStringList SetAssessment::NamesOf(const std::vector<int>& numbers) const
{
    QStringList names;
    for (const int n : numbers)
        names << QFileInfo(PathOf(n)).fileName();
    return names;
}

QByteArray SetAssessment::ExpectedHex(size_t index) const
{
    if (Rebuilds())
        return recovery->set.pieceHex[static_cast<size_t>(numbers[index] - 1)];
    return index < checks.pieceHex.size() ? checks.pieceHex[index] : QByteArray();
}

qint64 SetAssessment::PlaceOf(size_t index) const
{
    if (Rebuilds())
        return qint64(numbers[index] - 1) * recovery->set.pieceSize;
    qint64 place = 0;
    for (size_t i = 0; i < index; ++i)
        place += pieces[i].size;
    return place;
}

qint64 SetAssessment::BytesOf(size_t index) const
{
    if (!Rebuilds())
        return pieces[index].size;
    const Recovery::Trailer& described = recovery->set;
    return std::min(pieces[index].size,
        Recovery::DataPieceLength(described.fileLength, described.pieceSize, numbers[index]));
}

std::vector<QString> SetAssessment::DataPaths() const
{
    std::vector<QString> paths;
    for (qint64 n = 1; n <= PieceCount(); ++n)
        paths.push_back(PathOf(static_cast<int>(n)));
    return paths;
}

void SetAssessment::NoteDamaged(size_t index)
{
    const int n = numbers[index];
    if (std::find(damaged.begin(), damaged.end(), n) == damaged.end())
        damaged.push_back(n);
}

void SetAssessment::NoteRecoveryDamaged(int n)
{
    if (!recovery)
        return;
    std::vector<int>& usable = recovery->usable;
    const auto at = std::find(usable.begin(), usable.end(), n);
    if (at == usable.end())
        return;
    usable.erase(at);
    damagedRecovery << QFileInfo(Recovery::PiecePath(base, n)).fileName();
}

bool SetAssessment::NoteRebuiltAsStanding(
    const std::map<int, QByteArray>& rebuiltHex, const std::map<int, QByteArray>& standingHex)
{
    if (!Rebuilds() || checks.ChecksPieces())
        return false;
    bool found = false;
    for (const auto& [n, hex] : rebuiltHex) {
        const auto standing = standingHex.find(n);
        const auto at = std::find(damaged.begin(), damaged.end(), n);
        if (standing == standingHex.end() || standing->second != hex || at == damaged.end())
            continue;
        recovery->set.pieceHex[static_cast<size_t>(n - 1)] = hex;
        damaged.erase(at);
        found = true;
    }
    if (!found)
        return false;
    const std::vector<int> usable = recovery->usable;
    for (const int r : usable)
        NoteRecoveryDamaged(r);
    wholeRecovery.clear();
    return true;
}

namespace {

// Reads recovery piece n whole, once: its payload against its trailer's hash, and the
// whole file against its line in the checksum file when that is still to be checked;
// `payload` receives the payload's bytes. Nothing when stopped.
std::optional<bool> PayloadWhole(SetAssessment& set, int n,
    const std::function<void(const char*, qint64)>& payload, const std::function<bool()>& stop)
{
    const QString path = Recovery::PiecePath(set.base, n);
    const auto trailer = Recovery::ReadTrailer(path);
    QByteArray payloadHex;
    QByteArray wholeHex;
    const bool read = Recovery::HashPayloadAndWhole(
        path, set.recovery->set.payloadLength, payloadHex, wholeHex, stop, payload);
    if (stop && stop())
        return std::nullopt;
    const auto line = set.recovery->wholeLines.find(n);
    const bool lineHolds = line == set.recovery->wholeLines.end() || wholeHex == line->second;
    if (line != set.recovery->wholeLines.end())
        set.recovery->wholeLines.erase(line);
    return read && trailer && lineHolds && payloadHex == trailer->payloadHex;
}

// Notes what reading recovery piece n found.
void NotePayload(SetAssessment& set, int n, bool whole)
{
    if (!whole) {
        set.NoteRecoveryDamaged(n);
        return;
    }
    set.wholeRecovery.insert(std::upper_bound(set.wholeRecovery.begin(), set.wholeRecovery.end(), n), n);
}

} // namespace

std::vector<int> CheckRecoveryPayloads(SetAssessment& set, int wanted, const std::function<bool()>& stop)
{
    if (!set.recovery)
        return {};
    std::vector<int> damaged;
    const std::vector<int> usable = set.recovery->usable;
    for (const int n : usable) {
        if (wanted >= 0 && static_cast<int>(set.wholeRecovery.size()) >= wanted)
            break;
        if (std::find(set.wholeRecovery.begin(), set.wholeRecovery.end(), n) != set.wholeRecovery.end())
            continue;
        const std::optional<bool> whole = PayloadWhole(set, n, nullptr, stop);
        if (!whole)
            break;
        NotePayload(set, n, *whole);
    }
    return set.wholeRecovery;
}

bool ReadRecoveryPayload(SetAssessment& set, int n, const std::function<void(const char*, qint64)>& payload,
    const std::function<bool()>& stop)
{
    if (!set.recovery)
        return false;
    const std::optional<bool> whole = PayloadWhole(set, n, payload, stop);
    if (!whole)
        return false;
    if (std::find(set.wholeRecovery.begin(), set.wholeRecovery.end(), n) == set.wholeRecovery.end())
        NotePayload(set, n, *whole);
    return *whole;
}
