#include "engine/pieces/set_checksums.h"

#include "engine/pieces/engine_texts.h"
#include "text/native_path.h"
#include "text/run_texts.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

QString FileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Each piece of the set against the lines for pieces: its line, or an empty one
// (PieceNotListed), and the listed pieces that are not there (ListedPieceMissing).
void MatchPieceLines(const QString& sidecar, const SetFiles& files, const PieceSet& pieces,
    const QHash<QString, QByteArray>& pieceLines, SetChecksums& checks)
{
    QSet<QString> present;
    for (const PieceStamp& piece : pieces) {
        const QString name = FileName(piece.path);
        present.insert(name);
        // An unlisted piece keeps an empty line, so that the set check can say so.
        checks.pieceHex.push_back(pieceLines.value(name));
        if (checks.pieceHex.back().isEmpty() && checks.problem == SetChecksums::Problem::None) {
            checks.sidecar = sidecar;
            checks.piece = name;
            checks.problem = SetChecksums::Problem::PieceNotListed;
        }
    }
    std::vector<std::pair<qint64, QString>> missing;
    for (auto line = pieceLines.constBegin(); line != pieceLines.constEnd(); ++line) {
        if (!present.contains(line.key()))
            missing.emplace_back(files.PieceNumberOf(line.key()), line.key());
    }
    std::sort(missing.begin(), missing.end());
    for (const auto& [number, name] : missing)
        checks.listedMissing.append(name);
    if (!missing.empty() && checks.problem == SetChecksums::Problem::None) {
        checks.sidecar = sidecar;
        checks.piece = checks.listedMissing.first();
        checks.problem = SetChecksums::Problem::ListedPieceMissing;
    }
}

// True when a checksum file stands at path and may speak for the set; one another
// user could have put there is listed as such, and not read.
bool MayBeRead(const QString& path, const TrustTest& trusted, SetChecksums& checks)
{
    if (!ItemExists(path))
        return false;
    if (trusted && !trusted(path)) {
        checks.distrusted << FileName(path);
        return false;
    }
    return true;
}

// Fills in the SHA-256 file's part; false when it stops the join.
bool ReadSha256File(
    const QString& base, const PieceSet& pieces, const TrustTest& trusted, SetChecksums& checks)
{
    const QString path = SetFiles(base).Checksums();
    if (!MayBeRead(path, trusted, checks))
        return true;
    const auto listed = ReadChecksumFile(path);
    if (!listed) {
        // Joining unchecked beside a checksum file that cannot be read would give the
        // user less than the file beside the pieces promises.
        checks.sidecar = FileName(path);
        checks.problem = SetChecksums::Problem::Unreadable;
        return false;
    }
    const SetFiles files(base);
    const QString baseName = files.BaseName();
    QHash<QString, QByteArray> pieceLines;
    for (const ChecksumEntry& entry : *listed) {
        const SetFiles::Kind kind = files.Read(entry.name).kind;
        const bool isPiece = kind == SetFiles::Kind::Piece;
        if (kind == SetFiles::Kind::RecoveryPiece) {
            checks.recoveryLines.push_back(entry);
            continue;
        }
        if (!isPiece && entry.name != baseName) {
            if (!checks.notChecked.contains(entry.name))
                checks.notChecked.append(entry.name);
            continue;
        }
        QByteArray& known = entry.name == baseName ? checks.wholeHex : pieceLines[entry.name];
        if (!known.isEmpty() && known != entry.hex) {
            checks.sidecar = FileName(path);
            checks.piece = entry.name;
            checks.problem = SetChecksums::Problem::Conflicting;
            return false;
        }
        known = entry.hex;
    }
    if (pieceLines.isEmpty())
        return true; // the whole file only, or nothing about this set
    MatchPieceLines(FileName(path), files, pieces, pieceLines, checks);
    return checks.problem == SetChecksums::Problem::None;
}

} // namespace

bool CrcNamesFile(const QString& crcFileName, const QString& baseName)
{
    if (crcFileName.isEmpty())
        return true;
    const qsizetype cut
        = std::max(crcFileName.lastIndexOf(QLatin1Char('/')), crcFileName.lastIndexOf(QLatin1Char('\\')));
    return crcFileName.mid(cut + 1).compare(baseName, Qt::CaseInsensitive) == 0;
}

SetChecksums ReadSetChecksums(const QString& base, const PieceSet& pieces, const TrustTest& trusted)
{
    SetChecksums checks;
    if (!ReadSha256File(base, pieces, trusted, checks))
        return checks;
    const QString crcPath = SetFiles(base).Crc();
    if (!MayBeRead(crcPath, trusted, checks))
        return checks;
    checks.crc = ReadCrcFile(crcPath);
    if (!checks.crc) {
        checks.sidecar = FileName(crcPath);
        checks.problem = SetChecksums::Problem::Unreadable;
        return checks;
    }
    // A CRC file that names another file is not about this set: nobody checks it.
    if (!CrcNamesFile(checks.crc->fileName, FileName(base))) {
        checks.crcAboutOther = FileName(crcPath);
        checks.crc.reset();
        return checks;
    }
    if (checks.crc->size != PieceSetLength(pieces)) {
        checks.sidecar = FileName(crcPath);
        checks.problem = SetChecksums::Problem::CrcSizeDiffers;
    }
    return checks;
}

bool ChecksumFileListsPieces(const QString& path, const QString& base)
{
    const auto listed = ReadChecksumFile(path);
    if (!listed)
        return false;
    const SetFiles files(base);
    return std::any_of(listed->begin(), listed->end(),
        [&](const ChecksumEntry& entry) { return files.PieceNumberOf(entry.name) > 0; });
}

QString SetChecksumsProblemText(const SetChecksums& checks)
{
    switch (checks.problem) {
    case SetChecksums::Problem::None: return QString();
    case SetChecksums::Problem::Unreadable: return EngineTexts::ChecksumFileUnreadable(checks.sidecar);
    case SetChecksums::Problem::Conflicting:
        return EngineTexts::ChecksumsDisagree(checks.piece, checks.sidecar);
    case SetChecksums::Problem::PieceNotListed:
        return EngineTexts::PieceNotListed(checks.piece, checks.sidecar);
    case SetChecksums::Problem::ListedPieceMissing: return RunTexts::PieceMissing(checks.piece);
    case SetChecksums::Problem::CrcSizeDiffers: return EngineTexts::CrcSizeDiffers(checks.sidecar);
    case SetChecksums::Problem::RecoveryOfTwoCuts:
        return EngineTexts::RecoveryOfTwoCuts(checks.sidecar, checks.piece);
    }
    return QString();
}
