/*
 * Builds and parses the file names of a set from one base path. Writers append a fixed ending or a
 * zero-padded number to the base. Readers work backwards: `Of` and `OfRecoveryPiece` strip a known
 * ending to find the base, and `Read` matches a bare file name, byte for byte, against the base
 * name and sorts what follows into a `Member`.
 */
#include "engine/pieces/set_files.h"

#include "text/native_path.h"

#include <QFileInfo>

#include <algorithm>

namespace {

constexpr QLatin1String kRecovery(".rec");
constexpr QLatin1String kChecksums(".sha256");
constexpr QLatin1String kCrc(".crc");
constexpr QLatin1String kMedium(".medium");
constexpr QLatin1String kShellKit(".join.sh");
constexpr QLatin1String kWindowsKit(".join.cmd");
constexpr QLatin1String kFirstPiece(".001");

// `arg` with width 3 and fill '0' pads short numbers but never cuts long ones: 7 gives "007" and
// 1000 gives "1000".
QString Numbered(const QString& base, QLatin1String separator, qint64 n)
{
    return base + separator + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

bool AllDigits(QByteArrayView digits)
{
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number `digits` write as a data piece's: three digits below 1000, no leading
// zero above (18 digits still fit 64 bits); 0 when they are not one.
qint64 PieceDigits(QByteArrayView digits)
{
    // Eighteen digits is the most that fits in a qint64, so `toLongLong` cannot overflow here.
    if (digits.size() < 3 || digits.size() > 18 || !AllDigits(digits))
        return 0;
    if (digits.size() > 3 && digits.front() == '0')
        return 0;
    // "000" passes the checks and parses to 0, which callers read as "not a piece".
    return std::max<qint64>(digits.toLongLong(), 0);
}

// A recovery piece's number: exactly three digits, 001 to 999.
qint64 RecoveryDigits(QByteArrayView digits)
{
    // The result is at most 999, so `RecoveryNumberOf` can narrow it to int.
    return digits.size() == 3 && AllDigits(digits) ? digits.toLongLong() : 0;
}

} // namespace

SetFiles SetFiles::OfFirstPiece(const QString& firstPiece)
{
    // `qMax` keeps the count at zero or more, so a path shorter than ".001" yields an empty base
    // rather than a negative length.
    return SetFiles(firstPiece.left(qMax<qsizetype>(0, firstPiece.size() - kFirstPiece.size())));
}

std::optional<SetFiles> SetFiles::OfRecoveryPiece(const QString& path)
{
    constexpr qsizetype kSuffix = 7; // ".rec001"
    const QString name = NameOf(path);
    // A name of seven characters or fewer would leave an empty base name.
    if (name.size() <= kSuffix)
        return std::nullopt;
    SetFiles set(path.chopped(kSuffix));
    // The name must be exactly ".rec" plus three digits after the chopped base. `Read` compares
    // bytes, so ".REC001" is rejected here, unlike the endings `Of` checks.
    if (set.Read(name).kind != Kind::RecoveryPiece)
        return std::nullopt;
    return set;
}

SetFiles SetFiles::Of(const QString& path, Accept accept)
{
    if (path.endsWith(kFirstPiece, Qt::CaseInsensitive))
        return OfFirstPiece(path);
    // With FirstPiece, any other path is taken as the base itself, without trying a recovery piece
    // or a sidecar ending.
    if (accept == Accept::FirstPiece)
        return SetFiles(path);
    if (auto recovery = OfRecoveryPiece(path))
        return *recovery;
    // Any letter case, as a file system that ignores it may give the name back.
    for (const QLatin1String suffix : {kChecksums, kCrc, kMedium, kShellKit, kWindowsKit}) {
        // The length test keeps a name that is only the ending, such as ".crc", from giving an
        // empty base.
        if (path.endsWith(suffix, Qt::CaseInsensitive) && path.size() > suffix.size())
            return SetFiles(path.chopped(suffix.size()));
    }
    return SetFiles(path);
}

QString SetFiles::BaseName() const
{
    return NameOf(m_base);
}

QString SetFiles::Folder() const
{
    // A relative base resolves against the current directory.
    return QFileInfo(m_base).absolutePath();
}

QString SetFiles::Piece(qint64 n) const
{
    return PieceFilePath(m_base, n);
}

QString PieceFilePath(const QString& base, qint64 n)
{
    return Numbered(base, QLatin1String("."), n);
}

QString SetFiles::RecoveryPiece(qint64 n) const
{
    return Numbered(m_base, kRecovery, n);
}

QString SetFiles::Checksums() const
{
    return m_base + kChecksums;
}

QString SetFiles::Crc() const
{
    return m_base + kCrc;
}

QString SetFiles::Medium() const
{
    return m_base + kMedium;
}

QString SetFiles::Kit(KitFor kind) const
{
    return m_base + (kind == KitFor::Shell ? kShellKit : kWindowsKit);
}

QString SetFiles::NameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

SetFiles::Member SetFiles::Read(QByteArrayView fileName) const
{
    const QByteArray baseName = NativePath(BaseName());
    // The name must be longer than the base name, so `rest` is never empty and `rest.front()`
    // below is safe.
    if (!fileName.startsWith(baseName) || fileName.size() <= baseName.size())
        return {};
    const QByteArrayView rest = fileName.sliced(baseName.size());
    if (rest == QByteArrayView(kChecksums.data(), kChecksums.size()))
        return {Kind::Checksums, 0};
    if (rest == QByteArrayView(kCrc.data(), kCrc.size()))
        return {Kind::Crc, 0};
    if (rest == QByteArrayView(kMedium.data(), kMedium.size()))
        return {Kind::Medium, 0};
    if (rest == QByteArrayView(kShellKit.data(), kShellKit.size())
        || rest == QByteArrayView(kWindowsKit.data(), kWindowsKit.size()))
        return {Kind::Kit, 0};
    // This is tested before the data-piece case. A name like "x.rec12" returns None here instead
    // of being read as a data piece.
    if (rest.startsWith(QByteArrayView(kRecovery.data(), kRecovery.size()))) {
        const qint64 n = RecoveryDigits(rest.sliced(kRecovery.size()));
        return n > 0 ? Member {Kind::RecoveryPiece, n} : Member {};
    }
    if (rest.front() != '.')
        return {};
    const qint64 n = PieceDigits(rest.sliced(1));
    return n > 0 ? Member {Kind::Piece, n} : Member {};
}

SetFiles::Member SetFiles::Read(const QString& fileName) const
{
    // Converting to native bytes lets both overloads compare the same bytes.
    return Read(QByteArrayView(NativePath(fileName)));
}

qint64 SetFiles::PieceNumberOf(const QString& fileName) const
{
    const Member member = Read(fileName);
    return member.kind == Kind::Piece ? member.number : 0;
}

int SetFiles::RecoveryNumberOf(const QString& fileName) const
{
    const Member member = Read(fileName);
    return member.kind == Kind::RecoveryPiece ? static_cast<int>(member.number) : 0;
}

bool IsFirstPieceName(const QString& path)
{
    return path.endsWith(kFirstPiece, Qt::CaseInsensitive);
}
