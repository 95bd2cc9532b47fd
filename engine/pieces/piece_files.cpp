/*
 * Handles a split's piece files on disk and the arithmetic of piece sizes. Stamps built from stat
 * (device, inode, size, modification time) let a set taken by TakePieceSet be compared later
 * through StillSame. PieceNumbersPresent lists a folder to find pieces, and FindMissingPiece uses
 * it to find gaps. The size helpers turn a typed size and unit into a verdict, a byte count and a
 * piece count.
 */
#include "engine/pieces/piece_files.h"

#include "text/native_path.h"
#include "text/number_text.h"

#include <QFile>
#include <QFileInfo>

#include <QStringList>

#include <algorithm>
#include <limits>

#include <dirent.h>
#include <sys/stat.h>

bool ItemExists(const QString& path)
{
    return ExamineItem(path) != ItemKind::Missing;
}

PieceStamp StampOf(const QString& path)
{
    PieceStamp stamp;
    stamp.path = path;
    struct stat st;
    // When the path is empty or stat fails, the identity stays default, the size -1 and the time
    // 0; StillSame never matches a stamp with a default identity.
    if (path.isEmpty() || ::stat(NativePath(path).constData(), &st) != 0)
        return stamp;
    stamp.identity = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
    // Only a regular file gets a size; a folder or special file keeps -1.
    stamp.size = S_ISREG(st.st_mode) ? st.st_size : -1;
#if defined(Q_OS_DARWIN)
    const timespec modified = st.st_mtimespec;
#else
    const timespec modified = st.st_mtim;
#endif
    // 1 second and 5 nanoseconds give 1000000005.
    stamp.modifiedNs = qint64(modified.tv_sec) * 1000000000 + modified.tv_nsec;
    return stamp;
}

bool StillSame(const PieceStamp& stamp)
{
    // Every field is compared, including the path, so a replaced file (new inode), one that
    // changed size, or one modified since the stamp all differ.
    return stamp.identity != FileIdentity {} && StampOf(stamp.path) == stamp;
}

PieceSet TakePieceSet(const QString& firstPiece)
{
    const QString base = SetFiles::OfFirstPiece(firstPiece).Base();
    PieceSet set;
    // There is no upper bound: the loop goes past 999 until the first number with nothing at its
    // path; a folder there counts, with size -1.
    for (qint64 n = 1;; ++n) {
        const QString path = PieceFilePath(base, n);
        if (!ItemExists(path))
            break;
        set.push_back(StampOf(path));
    }
    return set;
}

std::vector<qint64> PieceNumbersPresent(const QString& base)
{
    std::vector<qint64> numbers;
    const QByteArray path = NativePath(base);
    const qsizetype slash = path.lastIndexOf('/');
    // The folder part of base: "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
    const QByteArray folder
        = slash < 0 ? QByteArrayLiteral(".") : (slash == 0 ? QByteArrayLiteral("/") : path.left(slash));
    const SetFiles files(base);
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return numbers;
    while (const dirent* entry = ::readdir(dir)) {
        if (const SetFiles::Member member = files.Read(QByteArrayView(entry->d_name));
            member.kind == SetFiles::Kind::Piece)
            numbers.push_back(member.number);
    }
    ::closedir(dir);
    std::sort(numbers.begin(), numbers.end());
    // Four digits and more are pieces only where a set reaches them, that is when every
    // piece from 001 to 999 is there: otherwise "app.log.2024" is somebody's file.
    const auto beyond = std::lower_bound(numbers.begin(), numbers.end(), kMaxPieces + 1);
    // beyond - begin counts the numbers up to 999. For 001 to 998 plus 2024 that is 998, so 2024
    // is dropped.
    if (beyond != numbers.end() && beyond - numbers.begin() < kMaxPieces)
        numbers.erase(beyond, numbers.end());
    return numbers;
}

qint64 PieceSetLength(const PieceSet& set)
{
    qint64 total = 0;
    for (const PieceStamp& piece : set)
        total += std::max<qint64>(piece.size, 0);
    return total;
}

qint64 PieceCount(qint64 length, qint64 pieceSize)
{
    Q_ASSERT(pieceSize > 0);
    // Length 10 in pieces of 4 gives 3 pieces (4, 4, 2); length 8 also gives 3, the last one
    // empty.
    return length / pieceSize + 1;
}

SizeUnit SizeUnitAt(int popupIndex)
{
    switch (popupIndex) {
    case 1: return SizeUnit::KB;
    case 2: return SizeUnit::MB;
    case 3: return SizeUnit::GB;
    default: return SizeUnit::Bytes;
    }
}

qint64 UnitBytes(SizeUnit unit)
{
    switch (unit) {
    case SizeUnit::Bytes: return 1;
    case SizeUnit::KB: return 1024;
    case SizeUnit::MB: return 1048576;
    case SizeUnit::GB: return 1073741824;
    }
    return 1;
}

SizeCheck CheckSplitSize(qint64 fileLength, const QString& sizeText, SizeUnit unit)
{
    SizeCheck check;
    check.sizeNumber = LeadingWholeNumber(sizeText);
    if (check.sizeNumber <= 0) {
        check.verdict = SizeVerdict::NotPositive;
        return check;
    }
    // The file's length in whole units of the selected kind.
    const qint64 units = fileLength / UnitBytes(unit);
    // For a 10 MB file and "3" MB: 3 < 10, pieces = 10 / 3 + 1 = 4. A size of "10" is TooLarge.
    if (check.sizeNumber < units) {
        check.verdict = SizeVerdict::Accepted;
        check.pieces = units / check.sizeNumber + 1;
    } else {
        check.verdict = SizeVerdict::TooLarge;
    }
    return check;
}

qint64 PieceSizeBytes(const QString& sizeText, SizeUnit unit)
{
    const qint64 v = LeadingWholeNumber(sizeText);
    if (v <= 0)
        return 0;
    const qint64 bytes = UnitBytes(unit);
    // A product past the qint64 maximum saturates at the maximum instead of wrapping.
    if (v > std::numeric_limits<qint64>::max() / bytes)
        return std::numeric_limits<qint64>::max();
    return v * bytes;
}

bool WithinPieceLimit(qint64 length, qint64 pieceSize)
{
    // length / pieceSize <= 998 keeps PieceCount at or below 999; length 999 in 1-byte pieces
    // gives 999 and is refused, since PieceCount would be 1000.
    return pieceSize > 0 && length / pieceSize <= kMaxPieces - 1;
}

bool RemoveFile(const QString& path)
{
    // unlink() leaves a folder alone; a link goes, not what it points to.
    return ::unlink(NativePath(path).constData()) == 0;
}

QString FirstUnevenPiece(const PieceSet& set, bool* larger)
{
    if (set.size() < 2)
        return QString();
    const qint64 size = set.front().size;
    for (size_t i = 1; i < set.size(); ++i) {
        const bool last = i + 1 == set.size();
        const qint64 other = set[i].size;
        // Every piece except the last must equal the first, and the last may be smaller but not
        // larger: 4,4,2 is even; 4,3,2 stops at the second piece; 4,4,5 stops at the third,
        // larger.
        if (other > size || (!last && other < size)) {
            if (larger)
                *larger = other > size;
            return QFileInfo(set[i].path).fileName();
        }
    }
    return QString();
}

QString FindMissingPiece(const QString& firstPiece)
{
    const QString base = SetFiles::OfFirstPiece(firstPiece).Base();
    const std::vector<qint64> present = PieceNumbersPresent(base);
    // The numbers are ascending: the first that is not its own position is the gap,
    // and the piece above it shows the set goes on past it.
    for (size_t i = 0; i < present.size(); ++i) {
        // Present {1,2,4}: at index 2 it expects 3, finds 4, and returns the name of piece 3;
        // {2,3} returns piece 1; an empty or gapless list gives empty text.
        const qint64 expected = static_cast<qint64>(i) + 1;
        if (present[i] != expected)
            return QFileInfo(PieceFilePath(base, expected)).fileName();
    }
    return QString();
}
