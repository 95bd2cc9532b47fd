#include "engine/checking/set_reading.h"

#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"
#include "engine/recovery/recovery_pieces.h"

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
        if (keep == KeepFiles::Yes)
            hashes.files.push_back(read ? std::move(file) : RawFile());
        hashes.allRead = hashes.allRead && read;
    }
    hashes.wholeHex = whole.HexAndReset();
    return hashes;
}

bool MatchesItsLine(const SetAssessment& set, const QString& path, const ChecksumEntry& entry,
    const std::function<bool()>& stop)
{
    const int n = RecoveryNumberOf(entry.name, FileName(set.base));
    if (set.recovery
        && std::find(set.recovery->usable.begin(), set.recovery->usable.end(), n)
            != set.recovery->usable.end())
        return true;
    return FileSha256(path, -1, stop) == entry.hex;
}

bool WholeChecksVouch(const SetAssessment& set, const PieceHashes& hashes)
{
    return set.missing.empty() && hashes.allRead && set.HasWholeChecks()
        && WholeCheckFailing(set, hashes).isEmpty();
}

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

} // namespace SetReading
