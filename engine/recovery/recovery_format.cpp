/*
 * Writes and reads the text trailer that ends each recovery piece, and finds which recovery pieces
 * of a set stand in its folder. TrailerText emits the fields in a fixed order and closes with a
 * "trailer" line that holds the whole trailer's byte count as ten digits, so a reader can work
 * back from the file's end. ReadTrailer reads that last line, then the whole trailer, and hands
 * its lines to ParseVersion1, which checks every field against the code's own parameters and
 * against the file's length. A first line naming a higher version is reported as NewerVersion
 * rather than Malformed, and NewerVersionPieces collects those pieces for the numbers
 * NumbersPresent finds.
 */
#include "engine/recovery/recovery_format.h"

#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/piece_files.h"

#include <QFileInfo>
#include <QHash>

#include <limits>

namespace Recovery {

namespace {

// The first line of a trailer: the format's name and its version.
constexpr char kVersionWord[] = "sundra-recovery";
// The exact first line of a version-1 trailer; ReadTrailer compares it byte for byte, so any other
// spacing or suffix is not version 1.
const QByteArray kVersion1 = QByteArrayLiteral("sundra-recovery 1");
// "trailer " and ten digits and a line feed: found from the end of the file.
constexpr qint64 kLastLine = 19;
// A trailer lists a line per piece: at most 999 pieces of 80-odd bytes.
constexpr qint64 kLargestTrailer = qint64 {128} * 1024;

// Any field other than Gf8 is written as the GF(2^16) name; ParseVersion1 accepts only these two
// names back.
QByteArray FieldName(Field field)
{
    return field == Field::Gf8 ? QByteArrayLiteral("cauchy-gf8") : QByteArrayLiteral("cauchy-gf16");
}

} // namespace

// Probes every number from 1 to kMaxPieces rather than stopping at the first gap, so a set missing
// piece 2 still reports 1 and 3; the result comes out ascending because the loop does.
std::vector<int> NumbersPresent(const QString& base)
{
    std::vector<int> numbers;
    for (int n = 1; n <= static_cast<int>(kMaxPieces); ++n) {
        if (ItemExists(SetFiles(base).RecoveryPiece(n)))
            numbers.push_back(n);
    }
    return numbers;
}

// Example: fileLength 10 and pieceSize 4 give 4 for n = 1, 2 for n = 3 (10 - 8), and 0 for n = 4,
// where 10 - 12 is clamped up.
qint64 DataPieceLength(qint64 fileLength, qint64 pieceSize, int n)
{
    return std::clamp<qint64>(fileLength - (n - 1) * pieceSize, 0, pieceSize);
}

// Piece lines are numbered from 1 in pieceHex order, which SplitTrailerLines requires when reading
// them back.
QByteArray TrailerText(const Trailer& t)
{
    QByteArray text = kVersion1 + '\n';
    text += "code " + FieldName(t.field) + '\n';
    text += "k " + QByteArray::number(t.k) + '\n';
    text += "m " + QByteArray::number(t.m) + '\n';
    text += "index " + QByteArray::number(t.index) + '\n';
    text += "piece-size " + QByteArray::number(t.pieceSize) + '\n';
    text += "file-length " + QByteArray::number(t.fileLength) + '\n';
    text += "payload-length " + QByteArray::number(t.payloadLength) + '\n';
    text += "payload-sha256 " + t.payloadHex + '\n';
    for (size_t i = 0; i < t.pieceHex.size(); ++i)
        text += "piece " + QByteArray::number(qint64(i) + 1) + ' ' + t.pieceHex[i] + '\n';
    // The count includes the 19 bytes of the last line itself, so it is the whole trailer's size.
    // For example, 500 bytes of fields give "trailer 0000000519".
    const qint64 total = text.size() + kLastLine;
    text += "trailer " + QByteArray::number(total).rightJustified(10, '0') + '\n';
    return text;
}

namespace {

// The trailer's text, found from the end of the file; empty when there is none.
QByteArray TrailerTextOf(const RawFile& file, qint64 length)
{
    // Reads exactly the last 19 bytes. A file shorter than that, or one whose tail is not "trailer
    // " plus digits plus a line feed, has no trailer and yields an empty text.
    QByteArray last(kLastLine, '\0');
    if (length < kLastLine
        || !ReadZeroPadded(
            file.Descriptor(), length - kLastLine, reinterpret_cast<std::uint8_t*>(last.data()), kLastLine)
        || !last.startsWith("trailer ") || !last.endsWith('\n'))
        return QByteArray();
    bool ok = false;
    // The ten digits sit at bytes 8 to 17 of the last line, between "trailer " and the line feed.
    const qint64 size = last.mid(8, 10).toLongLong(&ok);
    // The size must at least cover its own last line, stay within kLargestTrailer so that a
    // corrupt count cannot ask for a huge buffer, and not reach before the file's start.
    if (!ok || size < kLastLine || size > kLargestTrailer || size > length)
        return QByteArray();
    // The trailer is the last `size` bytes of the file; everything before it is the payload.
    QByteArray text(size, '\0');
    if (!ReadZeroPadded(file.Descriptor(), length - size, reinterpret_cast<std::uint8_t*>(text.data()), size))
        return QByteArray();
    return text;
}

// The trailer's "key value" lines, and its "piece N HEX" lines in order; false when a
// piece line is out of order or malformed.
bool SplitTrailerLines(const QList<QByteArray>& lines, QHash<QByteArray, QByteArray>& values, Trailer& t)
{
    for (const QByteArray& line : lines) {
        // Lines with no space, or one that begins with a space, are skipped; this covers the empty
        // element after the final line feed.
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            continue;
        const QByteArray key = line.left(space);
        const QByteArray value = line.mid(space + 1);
        if (key != "piece") {
            // QHash::insert replaces, so when a key repeats, its last line wins.
            values.insert(key, value);
            continue;
        }
        const QList<QByteArray> parts = value.split(' ');
        // A piece line must be exactly "N HEX", with N one more than the pieces read so far, so
        // pieces must appear in order from 1. Only the length of the hash is checked, not its
        // characters.
        if (parts.size() != 2 || parts[0].toLongLong() != qint64(t.pieceHex.size()) + 1
            || parts[1].size() != 64)
            return false;
        t.pieceHex.push_back(parts[1]);
    }
    return true;
}

// Version 1's fields, checked against each other and against the file's length.
std::optional<Trailer> ParseVersion1(const QList<QByteArray>& lines, qint64 trailerSize, qint64 length)
{
    Trailer t;
    QHash<QByteArray, QByteArray> values;
    if (!SplitTrailerLines(lines, values, t))
        return std::nullopt;
    // A missing or non-numeric value becomes -1, which every range check below rejects.
    const auto number = [&values](const char* key) {
        bool good = false;
        const qint64 n = values.value(QByteArray(key)).toLongLong(&good);
        return good ? n : -1;
    };
    const QByteArray code = values.value("code");
    // An unknown code name falls back to Gf8 here only so the struct is filled; the check below
    // rejects it.
    t.field = code == "cauchy-gf16" ? Field::Gf16 : Field::Gf8;
    // Counts are checked in 64 bits before they are narrowed.
    const qint64 k = number("k");
    const qint64 m = number("m");
    const qint64 index = number("index");
    // The counts are range-checked before they are narrowed to int. The index is 1-based and must
    // name one of the m recovery pieces.
    if (k < 1 || m < 1 || k > kMaxPieces || m > kMaxPieces || index < 1 || index > m)
        return std::nullopt;
    t.k = static_cast<int>(k);
    t.m = static_cast<int>(m);
    t.index = static_cast<int>(index);
    t.pieceSize = number("piece-size");
    t.fileLength = number("file-length");
    t.payloadLength = number("payload-length");
    t.payloadHex = values.value("payload-sha256");
    // The field is not free: the code that k and m select decides it, and the trailer's field must
    // agree.
    const Code expected(t.k, t.m);
    // Beyond the ranges, the trailer must be self-consistent: the payload length must be what the
    // code gives for this piece size, the payload and trailer must fill the file exactly, and the
    // file length must split into exactly k pieces.
    if ((code != "cauchy-gf8" && code != "cauchy-gf16") || t.pieceSize < 1
        || t.pieceSize > std::numeric_limits<qint64>::max() / 4
        || t.fileLength > std::numeric_limits<qint64>::max() / 4 || t.fileLength < 0
        || t.payloadHex.size() != 64 || qint64(t.pieceHex.size()) != t.k || expected.field() != t.field
        || t.payloadLength != expected.PayloadLength(t.pieceSize) || t.payloadLength + trailerSize != length
        || PieceCount(t.fileLength, t.pieceSize) != t.k)
        return std::nullopt;
    return t;
}

} // namespace

std::optional<Trailer> ReadTrailer(const QString& path, TrailerKind* kind)
{
    TrailerKind scratch = TrailerKind::Malformed;
    // Callers may pass no kind, so a local stands in. The kind is reset to Malformed so that every
    // early return reports Malformed unless a later step changes it.
    TrailerKind& found = kind ? *kind : scratch;
    found = TrailerKind::Malformed;
    RawFile file = RawFile::OpenForReading(path);
    const qint64 length = file.Length();
    if (!file.IsOpen())
        return std::nullopt;
    const QByteArray text = TrailerTextOf(file, length);
    // With no trailer, the text is empty, and splitting it yields one empty line. lines.first()
    // therefore always exists, and it fails the version comparison.
    const QList<QByteArray> lines = text.split('\n');
    const QByteArray& first = lines.first();
    if (first != kVersion1) {
        // A later version of the format, which this one cannot read: not damage.
        bool numbered = false;
        // sizeof counts the word's terminating null, so mid() skips the word and the space after
        // it. A first line with that word, a space and 2 is read as version 2, which is above 1
        // and so counts as newer.
        if (first.startsWith(kVersionWord) && first.mid(qsizetype(sizeof(kVersionWord))).toInt(&numbered) > 1
            && numbered)
            found = TrailerKind::NewerVersion;
        return std::nullopt;
    }
    // The trailer's size is passed so ParseVersion1 can check that payload plus trailer equals the
    // file's length.
    auto trailer = ParseVersion1(lines, text.size(), length);
    if (trailer)
        found = TrailerKind::Version1;
    return trailer;
}

// Returns bare file names, without folders. Pieces whose trailer is missing or malformed are left
// out, as are version-1 pieces.
QStringList NewerVersionPieces(const QString& base)
{
    QStringList names;
    for (const int n : NumbersPresent(base)) {
        TrailerKind kind = TrailerKind::Malformed;
        ReadTrailer(SetFiles(base).RecoveryPiece(n), &kind);
        if (kind == TrailerKind::NewerVersion)
            names << QFileInfo(SetFiles(base).RecoveryPiece(n)).fileName();
    }
    return names;
}

} // namespace Recovery
