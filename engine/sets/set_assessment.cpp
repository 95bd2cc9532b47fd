#include "engine/sets/set_assessment.h"

#include "engine/pieces/checksums.h"

#include <algorithm>
#include <utility>

#include <unistd.h>

namespace {

// Whose files speak for the set: the user who looks, and the owner of its pieces
// when every piece standing there has the same one (a set received from another
// account). A piece another user planted among the user's own does not make them
// an owner.
std::vector<uid_t> TrustedOwners(const SetFiles& files)
{
    std::vector<uid_t> owners {::geteuid()};
    std::optional<uid_t> common;
    for (const qint64 n : PieceNumbersPresent(files.Base())) {
        const auto owner = OwnerOf(files.Piece(n));
        if (!owner || (common && *common != *owner))
            return owners;
        common = owner;
    }
    if (common && *common != owners.front())
        owners.push_back(*common);
    return owners;
}

} // namespace

// The set as its recovery pieces describe it: pieces 1..k, each where its name puts
// it; a piece longer than its place is damaged before a byte is read.
void SetAssessment::TakeDescribedPieces()
{
    const Recovery::Trailer& described = m_recovery->set;
    for (int n = 1; n <= described.k; ++n) {
        const PieceStamp stamp = StampOf(PathOf(n));
        if (stamp.size < 0) {
            m_missing.push_back(n);
            continue;
        }
        m_pieces.push_back(stamp);
        m_numbers.push_back(n);
        // Another user's piece in a slot of the set is never read: it is rebuilt.
        const bool foreign = !Trusts(stamp.path);
        if (foreign)
            m_distrustedPieces << SetFiles::NameOf(stamp.path);
        if (foreign || stamp.size > Recovery::DataPieceLength(described.fileLength, described.pieceSize, n))
            m_damaged.push_back(n);
    }
    // The set's own recovery pieces, which go with it after a join: never a file that
    // is not its own.
    for (const int n : Recovery::NumbersPresent(Base())) {
        const QString path = m_files.RecoveryPiece(n);
        const QString name = SetFiles::NameOf(path);
        if (std::none_of(m_distrusted.begin(), m_distrusted.end(),
                [&name](const Recovery::Distrusted& other) { return other.name == name; }))
            m_recoveryPieces.push_back(StampOf(path));
    }
    m_length = described.fileLength;
}

// A plain set: every consecutive piece from 001 on.
void SetAssessment::TakeRunOfPieces(const QString& firstPiece)
{
    m_gap = FindMissingPiece(firstPiece);
    m_pieces = TakePieceSet(firstPiece);
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        m_numbers.push_back(static_cast<int>(i) + 1);
        // Nothing here rebuilds another user's piece: it is joined only with the
        // user's word (the plan asks).
        if (!Trusts(m_pieces[i].path))
            m_distrustedPieces << SetFiles::NameOf(m_pieces[i].path);
    }
    m_length = PieceSetLength(m_pieces);
}

// The recovery pieces beside the set: of a newer version, those to be used, those
// that are not the set's, those that cannot be used, and whether they come from two
// cuts the pieces cannot tell apart.
void SetAssessment::TakeRecoveryPieces(Recovery::Lines lines)
{
    const TrustTest trusted = [this](const QString& path) { return Trusts(path); };
    const QString folder = m_files.Folder() + QLatin1Char('/');
    for (const QString& newer : Recovery::NewerVersionPieces(Base())) {
        if (trusted(folder + newer))
            m_newerRecovery << newer;
    }
    const QString sums = m_files.Checksums();
    const auto listed = trusted(sums) ? ReadChecksumFile(sums) : std::nullopt;
    auto recovery = Recovery::FindRecovery(Base(), listed ? &*listed : nullptr, trusted, m_distrusted, lines);
    if (!recovery)
        return;
    if (recovery->undecided) {
        SetChecksums two;
        two.problem = SetChecksums::Problem::RecoveryOfTwoCuts;
        two.sidecar = m_files.BaseName();
        QStringList names;
        for (const Recovery::Distrusted& other : m_distrusted) {
            if (other.why == Recovery::Distrust::OtherCut)
                names << other.name;
        }
        two.piece = names.join(QStringLiteral(", "));
        m_twoCuts = two;
    }
    m_damagedRecovery = recovery->bad;
    if (recovery->usable.empty())
        return;
    m_recovery = std::move(*recovery);
    // Kept in one place from here on: the assessment's.
    m_wholeRecovery = std::exchange(m_recovery->payloadWhole, {});
}

// What the set's other files say against its recovery pieces: a piece past the set
// they describe, a CRC file about a file of another length.
void SetAssessment::NoteDisagreements()
{
    // A piece file past the set that another user could have put there is not the
    // set's: it stops nothing (a plain set's last piece is known only by its run).
    SetChecksums beyond;
    if (Recovery::NotePieceBeyondSet(Base(), *m_recovery, beyond) && Trusts(PathOf(m_recovery->set.k + 1)))
        m_beyond = beyond;
    // The CRC file and the recovery pieces must describe a file of one length:
    // recovery pieces of another cut never outvote it.
    if (m_checks.crc && m_checks.crc->size != m_length) {
        SetChecksums crc;
        crc.problem = SetChecksums::Problem::CrcSizeDiffers;
        crc.sidecar = SetFiles::NameOf(m_files.Crc());
        m_crcDisagrees = crc;
    }
}

SetAssessment AssessSet(const QString& firstPiece, SetChecks checks, Recovery::Lines lines)
{
    const bool verify = checks == SetChecks::Read;
    SetAssessment set;
    set.m_files = SetFiles::OfFirstPiece(firstPiece);
    set.m_checked = verify;
    set.m_trustedOwners = TrustedOwners(set.m_files);
    if (verify)
        set.TakeRecoveryPieces(lines);
    if (set.m_recovery)
        set.TakeDescribedPieces();
    else
        set.TakeRunOfPieces(firstPiece);
    if (!verify)
        return set;
    set.m_checks = ReadSetChecksums(
        set.Base(), set.m_pieces, [&set](const QString& path) { return set.Trusts(path); });
    if (set.m_recovery)
        set.NoteDisagreements();
    return set;
}

const SetChecksums* SetAssessment::ChecksumRefusal() const
{
    using Problem = SetChecksums::Problem;
    if (!m_checked)
        return nullptr;
    if (m_twoCuts)
        return &*m_twoCuts;
    if (Rebuilds()) {
        // Only the checksum file's own faults stop a rebuilding join; the pieces it
        // lists that are missing are the ones to rebuild.
        if (m_checks.problem == Problem::Unreadable || m_checks.problem == Problem::Conflicting)
            return &m_checks;
        if (m_crcDisagrees)
            return &*m_crcDisagrees;
        return m_beyond ? &*m_beyond : nullptr;
    }
    return m_checks.problem == Problem::None ? nullptr : &m_checks;
}

qint64 SetAssessment::PieceCount() const
{
    return Rebuilds() ? m_recovery->set.k : static_cast<qint64>(m_pieces.size());
}

int SetAssessment::RecoveryCount() const
{
    return m_recovery ? static_cast<int>(m_recovery->usable.size()) : 0;
}

std::vector<int> SetAssessment::Lost() const
{
    std::vector<int> lost = m_missing;
    lost.insert(lost.end(), m_damaged.begin(), m_damaged.end());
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

std::optional<size_t> SetAssessment::IndexOf(int n) const
{
    const auto at = std::find(m_numbers.begin(), m_numbers.end(), n);
    if (at == m_numbers.end())
        return std::nullopt;
    return static_cast<size_t>(at - m_numbers.begin());
}

QStringList SetAssessment::NamesOf(const std::vector<int>& numbers) const
{
    QStringList names;
    for (const int n : numbers)
        names << SetFiles::NameOf(PathOf(n));
    return names;
}

std::optional<SetAssessment::WholeFailure> SetAssessment::WholeCheckFails(const WholeValues& whole) const
{
    if (whole.sha256 && !m_checks.wholeHex.isEmpty() && *whole.sha256 != m_checks.wholeHex)
        return WholeFailure {WholeFailure::Check::Sha256, SetFiles::NameOf(m_files.Checksums())};
    if (whole.crc32 && CrcApplies() && *whole.crc32 != m_checks.crc->crc)
        return WholeFailure {WholeFailure::Check::Crc, SetFiles::NameOf(m_files.Crc())};
    return std::nullopt;
}

bool SetAssessment::WholeChecksVouch(const WholeValues& whole) const
{
    if (!HasWholeChecks() || WholeCheckFails(whole))
        return false;
    return (m_checks.wholeHex.isEmpty() || whole.sha256) && (!CrcApplies() || whole.crc32);
}

QByteArray SetAssessment::ExpectedHex(size_t index) const
{
    if (Rebuilds())
        return m_recovery->set.pieceHex[static_cast<size_t>(m_numbers[index] - 1)];
    return index < m_checks.pieceHex.size() ? m_checks.pieceHex[index] : QByteArray();
}

std::vector<QByteArray> SetAssessment::PieceLines() const
{
    std::vector<QByteArray> lines;
    lines.reserve(m_pieces.size());
    for (size_t index = 0; index < m_pieces.size(); ++index)
        lines.push_back(ExpectedHex(index));
    return lines;
}

qint64 SetAssessment::PlaceOf(size_t index) const
{
    if (Rebuilds())
        return qint64(m_numbers[index] - 1) * m_recovery->set.pieceSize;
    qint64 place = 0;
    for (size_t i = 0; i < index; ++i)
        place += m_pieces[i].size;
    return place;
}

qint64 SetAssessment::BytesOf(size_t index) const
{
    if (!Rebuilds())
        return m_pieces[index].size;
    const Recovery::Trailer& described = m_recovery->set;
    return std::min(m_pieces[index].size,
        Recovery::DataPieceLength(described.fileLength, described.pieceSize, m_numbers[index]));
}

std::vector<QString> SetAssessment::DataPaths() const
{
    std::vector<QString> paths;
    for (qint64 n = 1; n <= PieceCount(); ++n)
        paths.push_back(PathOf(static_cast<int>(n)));
    return paths;
}

bool SetAssessment::Learn(const Found& found)
{
    switch (found.what) {
    case Found::What::PieceDamaged: return NotePieceDamaged(found.number);
    case Found::What::RecoveryDamaged: return NoteRecoveryDamaged(found.number);
    case Found::What::RecoveryWhole: return NoteRecoveryWhole(found.number);
    case Found::What::OtherCut:
        if (!m_recovery || !m_missing.empty() || !found.everyPieceRead || !WholeChecksVouch(found.whole))
            return false;
        for (const int n : m_recovery->usable) {
            const QString path = m_files.RecoveryPiece(n);
            m_distrusted.push_back({SetFiles::NameOf(path), Recovery::Distrust::OtherCut});
            std::erase_if(m_recoveryPieces, [&path](const PieceStamp& piece) { return piece.path == path; });
        }
        m_recovery.reset();
        m_wholeRecovery.clear();
        // Every piece was read: only those trailers called any damaged.
        m_damaged.clear();
        return true;
    case Found::What::RebuiltAsStanding: return NoteRebuiltAsStanding(found.rebuiltHex, found.standingHex);
    }
    return false;
}

bool SetAssessment::NotePieceDamaged(int n)
{
    if (std::find(m_damaged.begin(), m_damaged.end(), n) != m_damaged.end())
        return false;
    m_damaged.push_back(n);
    return true;
}

bool SetAssessment::NoteRecoveryDamaged(int n)
{
    if (!m_recovery)
        return false;
    std::vector<int>& usable = m_recovery->usable;
    const auto at = std::find(usable.begin(), usable.end(), n);
    if (at == usable.end())
        return false;
    usable.erase(at);
    m_damagedRecovery << SetFiles::NameOf(m_files.RecoveryPiece(n));
    const auto whole = std::find(m_wholeRecovery.begin(), m_wholeRecovery.end(), n);
    if (whole != m_wholeRecovery.end())
        m_wholeRecovery.erase(whole);
    return true;
}

bool SetAssessment::NoteRecoveryWhole(int n)
{
    if (!m_recovery || std::find(m_wholeRecovery.begin(), m_wholeRecovery.end(), n) != m_wholeRecovery.end())
        return false;
    m_wholeRecovery.insert(std::upper_bound(m_wholeRecovery.begin(), m_wholeRecovery.end(), n), n);
    return true;
}

bool SetAssessment::NoteRebuiltAsStanding(
    const std::map<int, QByteArray>& rebuiltHex, const std::map<int, QByteArray>& standingHex)
{
    if (!Rebuilds() || m_checks.ChecksPieces())
        return false;
    bool found = false;
    for (const auto& [n, hex] : rebuiltHex) {
        const auto standing = standingHex.find(n);
        const auto at = std::find(m_damaged.begin(), m_damaged.end(), n);
        if (standing == standingHex.end() || standing->second != hex || at == m_damaged.end())
            continue;
        m_recovery->set.pieceHex[static_cast<size_t>(n - 1)] = hex;
        m_damaged.erase(at);
        found = true;
    }
    if (!found)
        return false;
    const std::vector<int> usable = m_recovery->usable;
    for (const int r : usable)
        NoteRecoveryDamaged(r);
    m_wholeRecovery.clear();
    return true;
}

// Reads recovery piece n whole, once: its payload against its trailer's hash, and the
// whole file against its line in the checksum file when that is still to be checked;
// `payload` receives the payload's bytes. Nothing when stopped.
std::optional<bool> SetAssessment::PayloadWhole(
    int n, const std::function<void(const char*, qint64)>& payload, const std::function<bool()>& stop)
{
    const QString path = m_files.RecoveryPiece(n);
    const auto trailer = Recovery::ReadTrailer(path);
    QByteArray payloadHex;
    QByteArray wholeHex;
    const bool read = Recovery::HashPayloadAndWhole(
        path, m_recovery->set.payloadLength, payloadHex, wholeHex, stop, payload);
    if (stop && stop())
        return std::nullopt;
    const auto line = m_recovery->wholeLines.find(n);
    const bool lineHolds = line == m_recovery->wholeLines.end() || wholeHex == line->second;
    if (line != m_recovery->wholeLines.end())
        m_recovery->wholeLines.erase(line);
    return read && trailer && lineHolds && payloadHex == trailer->payloadHex;
}

std::vector<int> CheckRecoveryPayloads(SetAssessment& set, int wanted, const std::function<bool()>& stop)
{
    if (!set.m_recovery)
        return {};
    using What = SetAssessment::Found::What;
    const std::vector<int> usable = set.m_recovery->usable;
    for (const int n : usable) {
        if (wanted >= 0 && static_cast<int>(set.m_wholeRecovery.size()) >= wanted)
            break;
        if (std::find(set.m_wholeRecovery.begin(), set.m_wholeRecovery.end(), n) != set.m_wholeRecovery.end())
            continue;
        const std::optional<bool> whole = set.PayloadWhole(n, nullptr, stop);
        if (!whole)
            break;
        set.Learn({*whole ? What::RecoveryWhole : What::RecoveryDamaged, n});
    }
    return set.m_wholeRecovery;
}

bool ReadRecoveryPayload(SetAssessment& set, int n, const std::function<void(const char*, qint64)>& payload,
    const std::function<bool()>& stop)
{
    if (!set.m_recovery)
        return false;
    const std::optional<bool> whole = set.PayloadWhole(n, payload, stop);
    if (!whole)
        return false;
    using What = SetAssessment::Found::What;
    set.Learn({*whole ? What::RecoveryWhole : What::RecoveryDamaged, n});
    return *whole;
}
