#pragma once

// The medium file, NAME.medium: on each disk of a set split onto several, which disk
// of which split it is and which of the set's files it holds (docs/medium-format.md).
// It says where to look, never that a byte is right: the pieces are checked as any
// set's are.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

// Why a split or a join asks for a disk.
enum class MediumWanted {
    Next, // the one before is full and finished
    Full, // the disk offered has no room for the next file of the set
    Same, // the folder offered is on a disk this split already filled
    ReadOnly, // the folder offered cannot be written
    // The folder offered holds files of another set of this name; for a join, also a
    // disk of this set that does not hold the file needed.
    Wrong,
};

// What a split or a join asks for: the disk numbered `medium` (from 1; 0 when the join
// cannot tell) of the set `name`; for a join, the disk that holds the file `need`.
struct MediumAsk {
    QString name;
    int medium = 0;
    MediumWanted reason = MediumWanted::Next;
    QString need;
    QString refused; // the folder offered last, when it would not do
};
// The answer: the folder to go on in, or nothing to stop the run. An empty folder is,
// for a split, the same folder again (the stick was changed), and for a join, "that
// disk is lost".
using NextMedium = std::function<std::optional<QString>(const MediumAsk& ask)>;

struct MediumFile {
    QByteArray set; // 32 lower-case hex digits, the same on every disk of one split
    QString name; // the set's name: the pieces are name.001, ...
    int medium = 0; // from 1, in the order the split filled them
    qint64 length = 0;
    qint64 pieceSize = 0;
    int pieces = 0;
    int recovery = 0;
    int atMost = 0; // no disk holds more files of the set; 0: no bound
    std::vector<int> holds; // data pieces on this disk, ascending
    std::vector<int> holdsRecovery;
    friend bool operator==(const MediumFile&, const MediumFile&) = default;
};

// A new split's `set`: 128 random bits.
QByteArray NewMediumSetId();

QByteArray MediumFileText(const MediumFile& medium);
// The file's text read back; nothing when it is not a version 1 medium file, or a
// value is out of its range.
std::optional<MediumFile> ParseMediumFile(const QByteArray& text);
// The medium file at `path`, read (at most a few KiB) and parsed.
std::optional<MediumFile> ReadMediumFile(const QString& path);

// "1-4,6,8-9" for {1, 2, 3, 4, 6, 8, 9}, and back (ascending, no repeats); nothing
// for a text that is not such a list.
QByteArray NumberRanges(const std::vector<int>& numbers);
std::optional<std::vector<int>> ParseNumberRanges(QByteArrayView text);
