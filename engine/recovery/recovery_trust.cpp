#include "engine/recovery/recovery_trust.h"

#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"

#include <QFileInfo>

#include <algorithm>
#include <map>

namespace Recovery {

bool NotePieceBeyondSet(const QString& base, const Available& recovery, SetChecksums& checks)
{
    const QString beyond = PieceFilePath(base, recovery.set.k + 1);
    if (!ItemExists(beyond) || recovery.usable.empty())
        return false;
    checks.problem = SetChecksums::Problem::PieceNotListed;
    checks.piece = QFileInfo(beyond).fileName();
    checks.sidecar = QFileInfo(SetFiles(base).RecoveryPiece(recovery.usable.front())).fileName();
    return true;
}

bool HashPayloadAndWhole(const QString& path, qint64 payloadLength, QByteArray& payloadHex,
    QByteArray& wholeHex, const std::function<bool()>& stop,
    const std::function<void(const char*, qint64)>& payload)
{
    RawFile file = RawFile::OpenForReading(path);
    const qint64 length = file.Length();
    Sha256 sum;
    const auto add = [&sum](const char* data, qint64 n) { sum.Add(data, n); };
    const auto addPayload = [&](const char* data, qint64 n) {
        sum.Add(data, n);
        if (payload)
            payload(data, n);
    };
    if (!file.IsOpen() || length < payloadLength
        || !ReadRange(file.Descriptor(), 0, payloadLength, addPayload, stop))
        return false;
    payloadHex = sum.HexWith(QByteArray());
    if (!ReadRange(file.Descriptor(), payloadLength, length - payloadLength, add, stop))
        return false;
    wholeHex = sum.HexAndReset();
    return true;
}

namespace {

// The trailer of recovery piece n when it can be trusted: it reads, its index is its
// name's, and it agrees with the checksum file when that is given (its line for the
// piece vouches for the whole file, and every piece line must be the trailer's, so
// that a recovery piece of another cut of the file, an older split, never rebuilds
// that file). With Lines::WhenUsed the line for the piece itself goes to `wholeLine`
// unchecked, for whoever uses the piece.
std::optional<Trailer> TrustedTrailer(const QString& base, int n, const std::vector<ChecksumEntry>* listed,
    Lines lines, bool& payloadWhole, QByteArray& wholeLine)
{
    payloadWhole = false;
    wholeLine.clear();
    const QString path = SetFiles(base).RecoveryPiece(n);
    std::optional<Trailer> trailer = ReadTrailer(path);
    if (!trailer || trailer->index != n)
        return std::nullopt;
    if (!listed)
        return trailer;
    const QString name = QFileInfo(path).fileName();
    const SetFiles files(base);
    for (const ChecksumEntry& entry : *listed) {
        if (entry.name == name && lines == Lines::WhenUsed) {
            wholeLine = entry.hex;
        } else if (entry.name == name) {
            // The line vouches for the whole file; read once, the payload's own hash
            // comes with it, so that a join need not read the payload again.
            QByteArray payloadHex;
            QByteArray wholeHex;
            if (!HashPayloadAndWhole(path, trailer->payloadLength, payloadHex, wholeHex)
                || wholeHex != entry.hex)
                return std::nullopt;
            payloadWhole = payloadHex == trailer->payloadHex;
        }
        const qint64 piece = files.PieceNumberOf(entry.name);
        if (piece >= 1
            && (piece > trailer->k || trailer->pieceHex[static_cast<size_t>(piece - 1)] != entry.hex))
            return std::nullopt;
    }
    return trailer;
}

// What a trailer says of the whole set: everything but its own index and payload.
Trailer SetDescribed(Trailer trailer)
{
    trailer.index = 0;
    trailer.payloadHex.clear();
    return trailer;
}

} // namespace

// Whether the checksum file lists any recovery piece of the set: then those it does
// not list are not the set's.
bool ListsRecoveryPieces(const QString& base, const std::vector<ChecksumEntry>* listed)
{
    if (!listed)
        return false;
    const SetFiles files(base);
    return std::any_of(listed->begin(), listed->end(),
        [&](const ChecksumEntry& entry) { return files.RecoveryNumberOf(entry.name) > 0; });
}

namespace {

// Trailers at odds describe two cuts of the file (or one of them is damaged): the
// description whose piece lines the data pieces standing there match most wins, each
// trusted piece hashed once. Counting the trailers would let an older cut copied back
// beside the set outvote its own. Nothing when two descriptions are matched by as
// many pieces: the pieces cannot tell which cut they belong to.
std::optional<Trailer> Elected(const QString& base, const std::map<QByteArray, Trailer>& votes,
    const std::function<bool(const QString& path)>& trusted)
{
    if (votes.size() == 1)
        return votes.begin()->second;
    std::map<qint64, QByteArray> standing; // number -> the SHA-256 of the piece standing there
    for (const qint64 n : PieceNumbersPresent(base)) {
        const QString path = PieceFilePath(base, n);
        if (trusted && !trusted(path))
            continue;
        if (const auto hex = FileSha256(path))
            standing[n] = *hex;
    }
    const auto matched = [&standing](const Trailer& set) {
        return std::count_if(standing.begin(), standing.end(), [&set](const auto& piece) {
            return piece.first <= set.k && set.pieceHex[static_cast<size_t>(piece.first - 1)] == piece.second;
        });
    };
    std::vector<std::pair<qint64, const Trailer*>> scores;
    scores.reserve(votes.size());
    for (const auto& vote : votes)
        scores.emplace_back(matched(vote.second), &vote.second);
    std::sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (scores[0].first == scores[1].first)
        return std::nullopt;
    return *scores[0].second;
}

} // namespace

namespace {

// A recovery piece beside the set that may be the set's: its trailer, and what reading
// it for the checksum file's line found.
struct Candidate {
    int n = 0;
    Trailer trailer;
    bool payloadWhole = false;
    QByteArray wholeLine;
};

// Recovery piece n as a candidate; nothing when it is not one (noted in `distrusted`
// when it is not the set's, in `found.bad` when its trailer cannot be used).
std::optional<Candidate> CandidateOf(const QString& base, int n, const std::vector<ChecksumEntry>* listed,
    bool listsRecovery, const std::function<bool(const QString& path)>& trusted,
    std::vector<Distrusted>& distrusted, Lines lines, Available& found)
{
    const QString path = SetFiles(base).RecoveryPiece(n);
    const QString name = QFileInfo(path).fileName();
    if (trusted && !trusted(path)) {
        distrusted.push_back({name, Distrust::OtherOwner});
        return std::nullopt;
    }
    if (listsRecovery && std::none_of(listed->begin(), listed->end(), [&](const ChecksumEntry& entry) {
            return entry.name == name;
        })) {
        distrusted.push_back({name, Distrust::NotListed});
        return std::nullopt;
    }
    Candidate candidate;
    candidate.n = n;
    const std::optional<Trailer> trailer
        = TrustedTrailer(base, n, listed, lines, candidate.payloadWhole, candidate.wholeLine);
    if (!trailer) {
        found.bad << name;
        return std::nullopt;
    }
    candidate.trailer = *trailer;
    return candidate;
}

} // namespace

std::optional<Available> FindRecovery(const QString& base, const std::vector<ChecksumEntry>* listed,
    const std::function<bool(const QString& path)>& trusted, std::vector<Distrusted>& distrusted, Lines lines)
{
    const size_t distrustedBefore = distrusted.size();
    Available found;
    std::map<QByteArray, Trailer> votes; // the sets the trailers describe, by their text
    std::vector<Candidate> candidates;
    const bool listsRecovery = ListsRecoveryPieces(base, listed);
    for (const int n : NumbersPresent(base)) {
        auto candidate = CandidateOf(base, n, listed, listsRecovery, trusted, distrusted, lines, found);
        if (!candidate)
            continue;
        const Trailer set = SetDescribed(candidate->trailer);
        votes[TrailerText(set)] = set;
        candidates.push_back(std::move(*candidate));
    }
    if (votes.empty())
        return found.bad.isEmpty() ? std::nullopt : std::optional<Available>(found);
    // Trailers at odds: a damaged one must not take part in the vote.
    if (votes.size() > 1 && lines == Lines::WhenUsed) {
        distrusted.resize(distrustedBefore);
        return FindRecovery(base, listed, trusted, distrusted, Lines::CheckNow);
    }
    const std::optional<Trailer> elected = Elected(base, votes, trusted);
    if (!elected)
        found.undecided = true;
    else
        found.set = *elected;
    for (const Candidate& candidate : candidates) {
        if (!elected || SetDescribed(candidate.trailer) != found.set) {
            distrusted.push_back(
                {QFileInfo(SetFiles(base).RecoveryPiece(candidate.n)).fileName(), Distrust::OtherCut});
            continue;
        }
        found.usable.push_back(candidate.n);
        if (candidate.payloadWhole)
            found.payloadWhole.push_back(candidate.n);
        if (!candidate.wholeLine.isEmpty())
            found.wholeLines[candidate.n] = candidate.wholeLine;
    }
    return found;
}

} // namespace Recovery
