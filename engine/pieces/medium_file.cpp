/*
 * Writes and reads the line-based text of a medium file. MediumFileText puts out a version line,
 * then one "key value" line per field, with the two piece lists packed into ranges by
 * NumberRanges. ParseMediumFile splits the text back into lines, hands each one to TakeLine, and
 * then checks the fields against each other. ParseCount is the number reader under every count,
 * size and list entry, so each is plain unsigned digits with an upper bound. ReadMediumFile reads
 * at most 16 KiB from disk before parsing.
 */
#include "engine/pieces/medium_file.h"

#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <limits>

namespace {

constexpr QByteArrayView kVersionLine("sundra-medium 1");
constexpr qint64 kLongestFile = qint64 {16} * 1024;
constexpr int kMostNumbers = 999;

std::optional<qint64> ParseCount(QByteArrayView text, qint64 most)
{
    // An empty text and one longer than 19 characters are refused at once; there is no sign, so
    // "-1" or "+1" fails on its first character.
    if (text.isEmpty() || text.size() > 19)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // The bound is checked only after all digits are read; with most 999, "1000" reads as 1000 and
    // is refused.
    if (value > most)
        return std::nullopt;
    return value;
}

} // namespace

QByteArray NewMediumSetId()
{
    std::array<quint32, 4> words;
    // Four 32-bit words make 16 bytes, which toHex turns into 32 lower-case hex digits, the only
    // form IsSetId accepts.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toHex();
}

QByteArray NumberRanges(const std::vector<int>& numbers)
{
    QByteArray text;
    // Each pass takes the longest run of consecutive numbers from i: {1,2,3,4,6,8,9} gives the
    // runs 1..4, 6 and 8..9, written "1-4,6,8-9"; an empty list gives empty text.
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        if (!text.isEmpty())
            text += ',';
        text += QByteArray::number(numbers[i]);
        if (j > i)
            text += '-' + QByteArray::number(numbers[j]);
        i = j + 1;
    }
    return text;
}

std::optional<std::vector<int>> ParseNumberRanges(QByteArrayView text)
{
    std::vector<int> numbers;
    // The empty list is how MediumFileText writes a key with no value.
    if (text.isEmpty())
        return numbers;
    const QList<QByteArray> parts = text.toByteArray().split(',');
    for (const QByteArray& part : parts) {
        const qsizetype dash = part.indexOf('-');
        // A part with no dash is one number, so from and to are equal; "3-" and "-3" fail because
        // one side is empty.
        const auto from = ParseCount(dash < 0 ? part : part.first(dash), kMostNumbers);
        const auto to = dash < 0 ? from : ParseCount(part.sliced(dash + 1), kMostNumbers);
        // Each part must start above the last number already taken, so the result is strictly
        // ascending; "4-2", "0" and "1-3,3" are all refused.
        if (!from || !to || *from < 1 || *to < *from || (!numbers.empty() && *from <= numbers.back()))
            return std::nullopt;
        for (qint64 n = *from; n <= *to; ++n)
            numbers.push_back(static_cast<int>(n));
    }
    return numbers;
}

QByteArray MediumFileText(const MediumFile& medium)
{
    // ParseMediumFile refuses any text whose first line is not exactly this one.
    QByteArray text = kVersionLine.toByteArray() + '\n';
    text += "set " + medium.set + '\n';
    text += "name " + medium.name.toUtf8() + '\n';
    text += "medium " + QByteArray::number(medium.medium) + '\n';
    text += "length " + QByteArray::number(medium.length) + '\n';
    text += "piece-size " + QByteArray::number(medium.pieceSize) + '\n';
    text += "pieces " + QByteArray::number(medium.pieces) + '\n';
    text += "recovery " + QByteArray::number(medium.recovery) + '\n';
    text += "at-most " + QByteArray::number(medium.atMost) + '\n';
    // An empty list is the key alone.
    const auto list = [](const char* key, const std::vector<int>& numbers) -> QByteArray {
        // holds {1,2,3} gives "holds 1-3"; an empty list gives "holds" alone, which the parser
        // reads as an empty value.
        return QByteArray(key) + (numbers.empty() ? QByteArray() : ' ' + NumberRanges(numbers)) + '\n';
    };
    text += list("holds", medium.holds);
    text += list("holds-recovery", medium.holdsRecovery);
    return text;
}

namespace {

bool IsSetId(const QByteArray& set)
{
    return set.size() == 32 && std::all_of(set.begin(), set.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// One line's key and value into `medium`; false when the value does not read. A key
// it does not know is skipped (a later version may add some).
bool TakeLine(MediumFile& medium, QByteArrayView key, QByteArrayView value)
{
    if (key == "set") {
        medium.set = value.toByteArray();
        // The field is set before it is checked; a false return makes ParseMediumFile drop the
        // whole result.
        return IsSetId(medium.set);
    }
    if (key == "name") {
        medium.name = QString::fromUtf8(value);
        return !medium.name.isEmpty() && !medium.name.contains(QLatin1Char('/'));
    }
    // All four int fields share the bound kMostNumbers, so the cast to int cannot lose digits.
    for (const auto& [name, field] :
        {std::pair {"medium", &medium.medium}, std::pair {"pieces", &medium.pieces},
            std::pair {"recovery", &medium.recovery}, std::pair {"at-most", &medium.atMost}}) {
        if (key == name) {
            const auto n = ParseCount(value, kMostNumbers);
            *field = static_cast<int>(n.value_or(0));
            return n.has_value();
        }
    }
    for (const auto& [name, field] :
        {std::pair {"length", &medium.length}, std::pair {"piece-size", &medium.pieceSize}}) {
        if (key == name) {
            // The 64-bit fields take any value up to a tenth of the qint64 maximum.
            const auto n = ParseCount(value, std::numeric_limits<qint64>::max() / 10);
            *field = n.value_or(0);
            return n.has_value();
        }
    }
    for (const auto& [name, field] :
        {std::pair {"holds", &medium.holds}, std::pair {"holds-recovery", &medium.holdsRecovery}}) {
        if (key == name) {
            auto numbers = ParseNumberRanges(value);
            *field = numbers.value_or(std::vector<int> {});
            return numbers.has_value();
        }
    }
    return true;
}

} // namespace

std::optional<MediumFile> ParseMediumFile(const QByteArray& text)
{
    // The final newline leaves an empty last element, which the loop skips. A "\r\n" ending leaves
    // '\r' on the version line, so such text is refused.
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.front() != kVersionLine)
        return std::nullopt;
    MediumFile medium;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty())
            continue;
        // The key runs up to the first space and the value is everything after it, spaces
        // included: "name my set" gives the name "my set". A repeated key overwrites the earlier
        // value.
        const qsizetype space = line.indexOf(' ');
        const QByteArrayView key = QByteArrayView(line).first(space < 0 ? line.size() : space);
        const QByteArrayView value = space < 0 ? QByteArrayView() : QByteArrayView(line).sliced(space + 1);
        if (!TakeLine(medium, key, value))
            return std::nullopt;
    }
    // Lists are ascending, so checking the last entry bounds all of them: pieces 5 with holds
    // "1-6" is refused.
    const auto within
        = [](const std::vector<int>& numbers, int most) { return numbers.empty() || numbers.back() <= most; };
    // set, name, medium, piece-size and pieces are required; length, recovery and at-most may be
    // absent and stay 0.
    if (medium.set.isEmpty() || medium.name.isEmpty() || medium.medium < 1 || medium.pieceSize < 1
        || medium.pieces < 1 || !within(medium.holds, medium.pieces)
        || !within(medium.holdsRecovery, medium.recovery))
        return std::nullopt;
    return medium;
}

std::optional<MediumFile> ReadMediumFile(const QString& path)
{
    RawFile file = RawFile::OpenForReading(path);
    if (!file.IsOpen())
        return std::nullopt;
    // A read that fills the whole buffer counts as too long, so a file must be shorter than 16
    // KiB; a negative count is a read error.
    QByteArray text(kLongestFile, Qt::Uninitialized);
    const qint64 got = ReadAllAt(file.Descriptor(), 0, text.data(), kLongestFile);
    if (got < 0 || got == kLongestFile)
        return std::nullopt;
    text.truncate(got);
    return ParseMediumFile(text);
}
