#include "engine/recovery_pieces.h"

#include "engine/engine_log.h"
#include "engine/raw_copy.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace Recovery {

namespace {

// Each source is read, and each output filled, this much at a time: a multiple of a
// GF(2^16) block, and small enough that m outputs stay modest in memory.
constexpr qint64 kWindow = qint64 {4} * 1024 * 1024;
static_assert(kWindow % (2 * kHalf) == 0);
// Windows encoded side by side: the machines this runs on have two cores or more.
constexpr int kCodingThreads = 2;

// The first line of a trailer: the format's name and its version.
constexpr char kVersionWord[] = "sundra-recovery";
const QByteArray kVersion1 = QByteArrayLiteral("sundra-recovery 1");
// "trailer " and ten digits and a line feed: found from the end of the file.
constexpr qint64 kLastLine = 19;
// A trailer lists a line per piece: at most 999 pieces of 80-odd bytes.
constexpr qint64 kLargestTrailer = qint64 {128} * 1024;

// Reads a window; past the file's end it is zeros.
bool ReadFully(int fd, qint64 offset, std::uint8_t* buffer, qint64 length)
{
    const qint64 got = ReadAllAt(fd, offset, buffer, length);
    if (got < 0)
        return false;
    std::fill(buffer + got, buffer + length, std::uint8_t {0});
    return true;
}

// The bytes of a window [offset, offset + length) that lie within data piece n of a
// set; the rest of the window is the code's zero padding.
qint64 WithinPiece(const Trailer& set, int n, qint64 offset, qint64 length)
{
    return std::clamp<qint64>(DataPieceLength(set.fileLength, set.pieceSize, n) - offset, 0, length);
}

// Reads a window of data piece n, whose first byte is at `start` in fd; past the
// piece's own end it is zeros.
bool ReadPieceWindow(
    const Trailer& set, int n, int fd, qint64 start, qint64 offset, std::uint8_t* buffer, qint64 length)
{
    const qint64 count = WithinPiece(set, n, offset, length);
    if (count > 0 && !ReadFully(fd, start + offset, buffer, count))
        return false;
    std::fill(buffer + count, buffer + length, std::uint8_t {0});
    return true;
}

QByteArray FieldName(Field field)
{
    return field == Field::Gf8 ? QByteArrayLiteral("cauchy-gf8") : QByteArrayLiteral("cauchy-gf16");
}

} // namespace

QString PiecePath(const QString& base, int n)
{
    return base + QStringLiteral(".rec") + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

std::vector<int> NumbersPresent(const QString& base)
{
    std::vector<int> numbers;
    for (int n = 1; n <= static_cast<int>(kMaxPieces); ++n) {
        if (ItemExists(PiecePath(base, n)))
            numbers.push_back(n);
    }
    return numbers;
}

qint64 DataPieceLength(qint64 fileLength, qint64 pieceSize, int n)
{
    return std::clamp<qint64>(fileLength - (n - 1) * pieceSize, 0, pieceSize);
}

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
    const qint64 total = text.size() + kLastLine;
    text += "trailer " + QByteArray::number(total).rightJustified(10, '0') + '\n';
    return text;
}

namespace {

// The trailer's text, found from the end of the file; empty when there is none.
QByteArray TrailerTextOf(const RawFile& file, qint64 length)
{
    QByteArray last(kLastLine, '\0');
    if (length < kLastLine
        || !ReadFully(
            file.Descriptor(), length - kLastLine, reinterpret_cast<std::uint8_t*>(last.data()), kLastLine)
        || !last.startsWith("trailer ") || !last.endsWith('\n'))
        return QByteArray();
    bool ok = false;
    const qint64 size = last.mid(8, 10).toLongLong(&ok);
    if (!ok || size < kLastLine || size > kLargestTrailer || size > length)
        return QByteArray();
    QByteArray text(size, '\0');
    if (!ReadFully(file.Descriptor(), length - size, reinterpret_cast<std::uint8_t*>(text.data()), size))
        return QByteArray();
    return text;
}

// The trailer's "key value" lines, and its "piece N HEX" lines in order; false when a
// piece line is out of order or malformed.
bool SplitTrailerLines(const QList<QByteArray>& lines, QHash<QByteArray, QByteArray>& values, Trailer& t)
{
    for (const QByteArray& line : lines) {
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            continue;
        const QByteArray key = line.left(space);
        const QByteArray value = line.mid(space + 1);
        if (key != "piece") {
            values.insert(key, value);
            continue;
        }
        const QList<QByteArray> parts = value.split(' ');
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
    const auto number = [&values](const char* key) {
        bool good = false;
        const qint64 n = values.value(QByteArray(key)).toLongLong(&good);
        return good ? n : -1;
    };
    const QByteArray code = values.value("code");
    t.field = code == "cauchy-gf16" ? Field::Gf16 : Field::Gf8;
    // Counts are checked in 64 bits before they are narrowed.
    const qint64 k = number("k");
    const qint64 m = number("m");
    const qint64 index = number("index");
    if (k < 1 || m < 1 || k > kMaxPieces || m > kMaxPieces || index < 1 || index > m)
        return std::nullopt;
    t.k = static_cast<int>(k);
    t.m = static_cast<int>(m);
    t.index = static_cast<int>(index);
    t.pieceSize = number("piece-size");
    t.fileLength = number("file-length");
    t.payloadLength = number("payload-length");
    t.payloadHex = values.value("payload-sha256");
    const Code expected(t.k, t.m);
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
    TrailerKind& found = kind ? *kind : scratch;
    found = TrailerKind::Malformed;
    RawFile file = RawFile::OpenForReading(path);
    const qint64 length = file.Length();
    if (!file.IsOpen())
        return std::nullopt;
    const QByteArray text = TrailerTextOf(file, length);
    const QList<QByteArray> lines = text.split('\n');
    const QByteArray& first = lines.first();
    if (first != kVersion1) {
        // A later version of the format, which this one cannot read: not damage.
        bool numbered = false;
        if (first.startsWith(kVersionWord) && first.mid(qsizetype(sizeof(kVersionWord))).toInt(&numbered) > 1
            && numbered)
            found = TrailerKind::NewerVersion;
        return std::nullopt;
    }
    auto trailer = ParseVersion1(lines, text.size(), length);
    if (trailer)
        found = TrailerKind::Version1;
    return trailer;
}

QStringList NewerVersionPieces(const QString& base)
{
    QStringList names;
    for (const int n : NumbersPresent(base)) {
        TrailerKind kind = TrailerKind::Malformed;
        ReadTrailer(PiecePath(base, n), &kind);
        if (kind == TrailerKind::NewerVersion)
            names << QFileInfo(PiecePath(base, n)).fileName();
    }
    return names;
}

namespace {

// The map run window by window on both cores. Each thread has buffers of its own and
// places each window it makes at once; only the digests wait for their turn, so that
// the writing, slow when the disk's cache must find room, never holds the other thread
// up.
class MapRun {
public:
    MapRun(const Code::Map& map, qint64 payloadLength, const Reader& read, const Sink& place,
        const Sink& digest, const std::function<bool()>& stop)
        : m_map(map)
        , m_payloadLength(payloadLength)
        , m_windows((payloadLength + kWindow - 1) / kWindow)
        , m_threads(m_windows > 1 ? kCodingThreads : 1)
        , m_read(read)
        , m_place(place)
        , m_digest(digest)
        , m_stop(stop)
    { }

    bool Run()
    {
        std::vector<std::thread> helpers;
        for (int t = 1; t < m_threads; ++t)
            helpers.emplace_back([this, t] { Work(t); });
        Work(0);
        for (std::thread& helper : helpers)
            helper.join();
        return !m_failed;
    }

private:
    // One thread's windows: first, first + threads, ...
    void Work(int first)
    {
        const qint64 size = std::min(kWindow, std::max<qint64>(m_payloadLength, 1));
        std::vector<std::vector<std::uint8_t>> out(
            static_cast<size_t>(m_map.Outputs()), std::vector<std::uint8_t>(static_cast<size_t>(size)));
        std::vector<std::uint8_t*> at;
        at.reserve(out.size());
        for (auto& buffer : out)
            at.push_back(buffer.data());
        std::vector<std::uint8_t> in(static_cast<size_t>(size));
        for (qint64 w = first; w < m_windows && !m_failed; w += m_threads) {
            const qint64 offset = w * kWindow;
            const qint64 length = std::min(kWindow, m_payloadLength - offset);
            const bool made = !m_failed && Make(offset, length, in.data(), at);
            // Our turn (or the run failed meanwhile): the other thread waits for this
            // window before it digests, so `stop` and `digest` are never called from
            // both threads at once.
            if (WaitForTurn(w) && (!made || (m_stop && m_stop()) || !Digest(offset, length, at)))
                m_failed = true;
            PassTurn();
        }
    }

    // Reads every source's window, adds it into the outputs and places them.
    bool Make(qint64 offset, qint64 length, std::uint8_t* in, const std::vector<std::uint8_t*>& at)
    {
        for (std::uint8_t* buffer : at)
            std::fill(buffer, buffer + length, std::uint8_t {0});
        for (int s = 0; s < m_map.Sources(); ++s) {
            if (!m_read(s, offset, in, length))
                return false;
            m_map.Update(s, in, length, at.data());
        }
        for (int o = 0; o < m_map.Outputs(); ++o) {
            if (!m_place(o, offset, at[static_cast<size_t>(o)], length))
                return false;
        }
        return true;
    }

    bool Digest(qint64 offset, qint64 length, const std::vector<std::uint8_t*>& at)
    {
        for (int o = 0; o < m_map.Outputs(); ++o) {
            if (!m_digest(o, offset, at[static_cast<size_t>(o)], length))
                return false;
        }
        return true;
    }

    // True when window w's turn came; false when the run failed first.
    bool WaitForTurn(qint64 w)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_turn.wait(lock, [&] { return m_failed || m_next == w; });
        return !m_failed;
    }

    void PassTurn()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_next;
        }
        m_turn.notify_all();
    }

    const Code::Map& m_map;
    const qint64 m_payloadLength;
    const qint64 m_windows;
    const int m_threads;
    const Reader& m_read;
    const Sink& m_place;
    const Sink& m_digest;
    const std::function<bool()>& m_stop;
    std::mutex m_mutex;
    std::condition_variable m_turn;
    qint64 m_next = 0; // the window whose turn it is at the digest
    std::atomic<bool> m_failed {false};
};

} // namespace

bool RunMap(const Code::Map& map, qint64 payloadLength, const Reader& read, const Sink& place,
    const Sink& digest, const std::function<bool()>& stop)
{
    return MapRun(map, payloadLength, read, place, digest, stop).Run();
}

namespace {

// Makes the recovery pieces `numbers` (1-based) of the set `set` describes, its data
// pieces coming from `read`. Each is written under a hidden name with its trailer,
// then handed to `name` with its whole-file SHA-256 to be put in place; false on a
// failure, a stop or a refusal of `name`.
bool MakeRecoveryPieces(const QString& base, const Trailer& set, const std::vector<int>& numbers,
    const Reader& read, const std::function<bool(int n, PendingFile& file, const QByteArray& wholeHex)>& name,
    const std::function<bool()>& stop, const std::function<void(qint64 done)>& progress)
{
    const Code code(set.k, set.m);
    std::vector<int> rows;
    std::vector<PendingFile> files;
    std::vector<std::unique_ptr<Sha256>> sums;
    for (const int n : numbers) {
        rows.push_back(n - 1);
        files.push_back(PendingFile::Create(PiecePath(base, n)));
        sums.push_back(std::make_unique<Sha256>());
        if (!files.back().IsOpen())
            return false;
    }
    const Sink place = [&](int o, qint64 offset, const std::uint8_t* data, qint64 length) {
        return WriteAllAt(files[static_cast<size_t>(o)].File().Descriptor(), offset, data, length);
    };
    const Sink digest = [&](int o, qint64 offset, const std::uint8_t* data, qint64 length) {
        sums[static_cast<size_t>(o)]->Add(reinterpret_cast<const char*>(data), length);
        // The window covers [offset, offset + length) of every data piece.
        if (progress && o + 1 == static_cast<int>(numbers.size())) {
            qint64 covered = 0;
            for (int n = 1; n <= set.k; ++n)
                covered += WithinPiece(set, n, 0, offset + length);
            progress(covered);
        }
        return true;
    };
    if (!RunMap(code.Encoder(rows), set.payloadLength, read, place, digest, stop))
        return false;
    for (size_t o = 0; o < numbers.size(); ++o) {
        PendingFile& file = files[o];
        Trailer trailer = set;
        trailer.index = numbers[o];
        trailer.payloadHex = sums[o]->HexWith(QByteArray());
        const QByteArray text = TrailerText(trailer);
        if (::lseek(file.File().Descriptor(), set.payloadLength, SEEK_SET) < 0 || !file.Write(text)
            || !name(numbers[o], file, sums[o]->HexWith(text)))
            return false;
    }
    return true;
}

} // namespace

bool WriteRecoveryPieces(int sourceFd, qint64 fileLength, qint64 pieceSize, int m, const QString& base,
    const std::vector<QByteArray>& pieceHex, std::vector<ChecksumEntry>& entries, PieceSet* written,
    const std::function<bool()>& stop, const std::function<void(qint64 done)>& progress)
{
    const int k = static_cast<int>(PieceCount(fileLength, pieceSize));
    if (m < 1 || m > k || qint64(pieceHex.size()) != k)
        return false;
    const Code code(k, m);
    Trailer set;
    set.field = code.field();
    set.k = k;
    set.m = m;
    set.pieceSize = pieceSize;
    set.fileLength = fileLength;
    set.payloadLength = code.PayloadLength(pieceSize);
    set.pieceHex = pieceHex;
    // Data piece s (0-based) is the source's range from s * pieceSize.
    const Reader read = [&](int s, qint64 offset, std::uint8_t* buffer, qint64 length) {
        return ReadPieceWindow(set, s + 1, sourceFd, qint64(s) * pieceSize, offset, buffer, length);
    };
    std::vector<int> all;
    for (int r = 1; r <= m; ++r)
        all.push_back(r);
    return MakeRecoveryPieces(
        base, set, all, read,
        [&](int n, PendingFile& file, const QByteArray& wholeHex) {
            const QString path = PiecePath(base, n);
            if (!file.Commit(PendingFile::Flush::No, PendingFile::Standing::MustBeFree))
                return false;
            if (written)
                written->push_back(StampOf(path));
            entries.push_back({QFileInfo(path).fileName(), wholeHex});
            return true;
        },
        stop, progress);
}

bool NotePieceBeyondSet(const QString& base, const Available& recovery, SetChecksums& checks)
{
    const QString beyond = PieceFilePath(base, recovery.set.k + 1);
    if (!ItemExists(beyond) || recovery.usable.empty())
        return false;
    checks.problem = SetChecksums::Problem::PieceNotListed;
    checks.piece = QFileInfo(beyond).fileName();
    checks.sidecar = QFileInfo(PiecePath(base, recovery.usable.front())).fileName();
    return true;
}

std::vector<int> RecoveryPiecesToRemake(
    const QString& base, const std::vector<int>& whole, int m, std::map<int, FileIdentity>& standing)
{
    std::vector<int> numbers;
    for (int n = 1; n <= m; ++n) {
        if (std::find(whole.begin(), whole.end(), n) != whole.end())
            continue;
        numbers.push_back(n);
        if (const auto identity = ItemIdentity(PiecePath(base, n)))
            standing[n] = *identity;
    }
    return numbers;
}

bool RemakeRecoveryPieces(const QString& base, const Trailer& set, const std::vector<QString>& dataPaths,
    const std::vector<int>& numbers, const std::map<int, FileIdentity>& standing,
    const std::function<bool()>& stop)
{
    std::vector<RawFile> pieces;
    for (const QString& path : dataPaths) {
        pieces.push_back(RawFile::OpenForReading(path));
        if (!pieces.back().IsOpen())
            return false;
    }
    const Reader read = [&](int s, qint64 offset, std::uint8_t* buffer, qint64 length) {
        return ReadPieceWindow(
            set, s + 1, pieces[static_cast<size_t>(s)].Descriptor(), 0, offset, buffer, length);
    };
    return MakeRecoveryPieces(
        base, set, numbers, read,
        [&](int n, PendingFile& file, const QByteArray&) {
            const auto examined = standing.find(n);
            return examined == standing.end()
                ? file.Commit(PendingFile::Flush::Yes, PendingFile::Standing::MustBeFree)
                : file.Commit(
                    PendingFile::Flush::Yes, PendingFile::Standing::ReplaceExamined, examined->second);
        },
        stop, nullptr);
}

namespace {

// The trailer of recovery piece n when it can be trusted: it reads, its index is its
// name's, and it agrees with the checksum file when that is given (its line for the
// piece vouches for the whole file, and every piece line must be the trailer's, so
// that a recovery piece of another cut of the file, an older split, never rebuilds
// that file).
std::optional<Trailer> TrustedTrailer(const QString& base, int n, const std::vector<ChecksumEntry>* listed)
{
    const QString path = PiecePath(base, n);
    std::optional<Trailer> trailer = ReadTrailer(path);
    if (!trailer || trailer->index != n)
        return std::nullopt;
    if (!listed)
        return trailer;
    const QString name = QFileInfo(path).fileName();
    const QByteArray baseName = QFile::encodeName(QFileInfo(base).fileName());
    for (const ChecksumEntry& entry : *listed) {
        if (entry.name == name && FileSha256(path) != entry.hex)
            return std::nullopt;
        const qint64 piece = PieceNumberOf(QFile::encodeName(entry.name), baseName);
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

std::optional<Available> FindRecovery(const QString& base, const std::vector<ChecksumEntry>* listed)
{
    Available found;
    std::map<QByteArray, std::pair<Trailer, int>> votes; // by the set's description
    std::vector<std::pair<int, Trailer>> trailers;
    for (const int n : NumbersPresent(base)) {
        const std::optional<Trailer> trailer = TrustedTrailer(base, n, listed);
        if (!trailer) {
            found.bad << QFileInfo(PiecePath(base, n)).fileName();
            continue;
        }
        const Trailer set = SetDescribed(*trailer);
        auto& vote = votes[TrailerText(set)];
        vote.first = set;
        ++vote.second;
        trailers.emplace_back(n, *trailer);
    }
    if (votes.empty())
        return std::nullopt;
    const auto best = std::max_element(votes.begin(), votes.end(),
        [](const auto& a, const auto& b) { return a.second.second < b.second.second; });
    found.set = best->second.first;
    for (const auto& [n, trailer] : trailers) {
        if (SetDescribed(trailer) == found.set)
            found.usable.push_back(n);
        else
            found.bad << QFileInfo(PiecePath(base, n)).fileName();
    }
    return found;
}

namespace {

// The first `wanted` of the recovery pieces `numbers` that open, with their 0-based
// rows in `rows`.
std::vector<RawFile> OpenRecoveryPieces(
    const QString& base, const std::vector<int>& numbers, size_t wanted, std::vector<int>& rows)
{
    std::vector<RawFile> files;
    for (const int n : numbers) {
        if (files.size() == wanted)
            break;
        RawFile file = RawFile::OpenForReading(PiecePath(base, n));
        if (!file.IsOpen())
            continue;
        rows.push_back(n - 1);
        files.push_back(std::move(file));
    }
    return files;
}

} // namespace

bool Rebuild(const Trailer& set, const std::vector<QString>& dataPaths, const QString& base,
    const std::vector<int>& using_, const std::vector<int>& lost,
    const std::function<bool(int piece, qint64 offset, const std::uint8_t* data, qint64 length)>& deliver,
    const std::function<bool()>& stop, QString& why)
{
    const Code code(set.k, set.m);
    std::vector<int> usingIndex;
    std::vector<RawFile> recoveryFiles = OpenRecoveryPieces(base, using_, lost.size(), usingIndex);
    if (usingIndex.size() < lost.size()) {
        why = QFileInfo(PiecePath(base, using_.empty() ? 1 : using_.back())).fileName();
        return false;
    }
    std::vector<int> lostIndex;
    lostIndex.reserve(lost.size());
    for (const int n : lost)
        lostIndex.push_back(n - 1);
    std::vector<std::vector<quint16>> rows;
    if (!code.Decoder(lostIndex, usingIndex, rows)) {
        why = QStringLiteral("the recovery pieces do not fit together");
        return false;
    }
    std::vector<RawFile> survivors;
    std::vector<int> survivorNumbers;
    for (int n = 1; n <= set.k; ++n) {
        if (std::find(lost.begin(), lost.end(), n) != lost.end())
            continue;
        const QString& path = dataPaths[static_cast<size_t>(n - 1)];
        survivors.push_back(RawFile::OpenForReading(path));
        survivorNumbers.push_back(n);
        if (!survivors.back().IsOpen()) {
            why = QFileInfo(path).fileName();
            return false;
        }
    }
    std::vector<std::unique_ptr<Sha256>> sums;
    for (size_t i = 0; i < lost.size(); ++i)
        sums.push_back(std::make_unique<Sha256>());
    const Reader read = [&](int s, qint64 offset, std::uint8_t* buffer, qint64 length) {
        if (s < static_cast<int>(survivors.size()))
            return ReadPieceWindow(set, survivorNumbers[static_cast<size_t>(s)],
                survivors[static_cast<size_t>(s)].Descriptor(), 0, offset, buffer, length);
        return ReadFully(
            recoveryFiles[static_cast<size_t>(s) - survivors.size()].Descriptor(), offset, buffer, length);
    };
    // A rebuilt piece ends where its own length does; the rest of the window is padding.
    const auto own = [&](int o, qint64 offset, qint64 length) {
        return WithinPiece(set, lost[static_cast<size_t>(o)], offset, length);
    };
    const Sink place = [&](int o, qint64 offset, const std::uint8_t* data, qint64 length) {
        const qint64 count = own(o, offset, length);
        return count == 0 || deliver(lost[static_cast<size_t>(o)], offset, data, count);
    };
    const Sink digest = [&](int o, qint64 offset, const std::uint8_t* data, qint64 length) {
        sums[static_cast<size_t>(o)]->Add(reinterpret_cast<const char*>(data), own(o, offset, length));
        return true;
    };
    if (!RunMap(Code::Map(code.field(), rows), set.payloadLength, read, place, digest, stop)) {
        why = QStringLiteral("a piece could not be read");
        return false;
    }
    for (size_t o = 0; o < lost.size(); ++o) {
        if (sums[o]->HexAndReset() != set.pieceHex[static_cast<size_t>(lost[o] - 1)]) {
            why = QFileInfo(dataPaths[static_cast<size_t>(lost[o] - 1)]).fileName();
            qCWarning(lcEngine) << "a rebuilt piece failed its check:" << why;
            return false;
        }
    }
    return true;
}

} // namespace Recovery
