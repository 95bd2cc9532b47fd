#include "engine/checking/set_reading.h"

#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"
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

PieceHashes HashPieces(const SetAssessment& set, const std::function<bool()>& stop, KeepFiles keep)
{
    PieceHashes hashes;
    WholeSums whole(WholeSums::Sha::Yes, WholeSums::Crc::Yes);
    Sha256 one;
    for (size_t i = 0; i < set.Pieces().size(); ++i) {
        const PieceStamp& piece = set.Pieces()[i];
        const bool known = set.IsDamaged(i);
        RawFile file = known ? RawFile() : RawFile::OpenForReading(piece.path);
        const bool read = file.IsOpen()
            && ReadRange(
                file.Descriptor(), 0, file.Length(),
                [&](const char* data, qint64 n) {
                    one.Add(data, n);
                    whole.Add(data, n);
                },
                stop);
        const QByteArray hex = one.HexAndReset();
        hashes.pieceHex.push_back(read ? std::optional<QByteArray>(hex) : std::nullopt);
        if (keep == KeepFiles::Yes)
            hashes.files.push_back(read ? std::move(file) : RawFile());
        hashes.allRead = hashes.allRead && read;
    }
    const WholeValues values = whole.Take();
    hashes.wholeHex = *values.sha256;
    hashes.crc = *values.crc32;
    return hashes;
}

bool MatchesItsLine(const SetAssessment& set, const QString& path, const ChecksumEntry& entry,
    const std::function<bool()>& stop)
{
    const int n = set.Files().RecoveryNumberOf(entry.name);
    const std::vector<int>& usable = set.UsableRecovery();
    if (std::find(usable.begin(), usable.end(), n) != usable.end())
        return true;
    return FileSha256(path, -1, stop) == entry.hex;
}

QString WholeCheckFailing(const SetAssessment& set, const PieceHashes& hashes)
{
    if (!set.Missing().empty() || !hashes.allRead)
        return QString();
    return set.WholeCheckFailing(hashes.wholeHex, hashes.crc);
}

bool SetAsideOtherCut(SetAssessment& set, const PieceHashes& hashes)
{
    bool disagree = false;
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
        if (hashes.pieceHex[i] && *hashes.pieceHex[i] != set.ExpectedHex(i)) {
            set.Learn({SetAssessment::Found::What::PieceDamaged, set.Numbers()[i]});
            standing[set.Numbers()[i]] = *hashes.pieceHex[i];
        }
    }
    // Counted only when their payloads are whole, as a join would find them.
    CheckRecoveryPayloads(set, kAllRecoveryPieces, stop);
    if (standing.empty() || set.Checks().ChecksPieces() || set.TooManyLost() || (stop && stop()))
        return;
    const std::vector<int> lost = set.Lost();
    const std::vector<int> using_(
        set.WholeRecovery().begin(), set.WholeRecovery().begin() + static_cast<long>(lost.size()));
    std::map<int, QByteArray> rebuilt;
    QString why;
    Recovery::Rebuild(
        set.Described(), set.DataPaths(), set.Base(), using_, lost,
        [](int, qint64, const std::uint8_t*, qint64) { return true; }, {.inTurn = stop, .anyTime = stop}, why,
        &rebuilt);
    if (!stop || !stop())
        set.Learn({.what = SetAssessment::Found::What::RebuiltAsStanding,
            .rebuiltHex = std::move(rebuilt),
            .standingHex = std::move(standing)});
}

} // namespace SetReading
