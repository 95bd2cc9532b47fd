/*
 * Makes, remakes and uses recovery pieces. Every write goes through WriteRecoveryPiecesWith: it
 * builds the set's Trailer from a RecoveryWrite and the code, turns piece numbers into 0-based
 * rows, and passes a PayloadMaker to MakeRecoveryPieces. That function opens one pending file per
 * piece and lets the maker place windows and feed their hashes; it then appends each trailer after
 * the payload and commits the file through a callback. Payloads come from RunMap over data pieces,
 * read either from one source file or from separate piece files, or from a finished MapInMemory
 * through PayloadsOut. Rebuild and RebuildFrom decode lost data pieces window by window and check
 * each one's SHA-256 afterwards. RebuildInMemory checks each piece before delivering it.
 */
#include "engine/recovery/recovery_pieces.h"

#include "engine/files/engine_log.h"
#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include <unistd.h>

namespace Recovery {

namespace {

// The bytes of a window [offset, offset + length) that lie within data piece n of a
// set; the rest of the window is the code's zero padding.
qint64 WithinPiece(const Trailer& set, int n, qint64 offset, qint64 length)
{
    // Example: fileLength 10 and pieceSize 4 make piece 3 two bytes long. The window [0, 4) then
    // gives 2, and the window [4, 8) gives 0, since 2 - 4 is clamped up to 0.
    return std::clamp<qint64>(DataPieceLength(set.fileLength, set.pieceSize, n) - offset, 0, length);
}

// Reads a window of data piece n, whose first byte is at `start` in fd; past the
// piece's own end it is zeros.
bool ReadPieceWindow(
    const Trailer& set, int n, int fd, qint64 start, qint64 offset, std::uint8_t* buffer, qint64 length)
{
    // Only the bytes the piece really has are read, so a short last piece is never read past its
    // end. The rest of the buffer is zero-filled to act as the code's padding.
    const qint64 count = WithinPiece(set, n, offset, length);
    if (count > 0 && !ReadZeroPadded(fd, start + offset, buffer, count))
        return false;
    std::fill(buffer + count, buffer + length, std::uint8_t {0});
    return true;
}

} // namespace

namespace {

// Makes the payloads of recovery pieces, window by window: hands each output window to
// `place` and then, in order, to `digest`. False on a failure or a stop.
using PayloadMaker = std::function<bool(const Sink& place, const Sink& digest)>;

// Makes the recovery pieces `numbers` (1-based) of the set `set` describes, their
// payloads from `make`. Each is written under a hidden name with its trailer, then
// handed to `name` with its whole-file SHA-256 to be put in place; false on a failure,
// a stop or a refusal of `name`.
bool MakeRecoveryPieces(const QString& base, const Trailer& set, const std::vector<int>& numbers,
    std::optional<int> mode, const PayloadMaker& make,
    const std::function<bool(int n, PendingFile& file, const QByteArray& wholeHex)>& name,
    const std::function<void(qint64 done)>& progress)
{
    // files and sums are indexed by output, in the order of `numbers`, which is also the order of
    // the rows the maker encodes.
    std::vector<PendingFile> files;
    std::vector<std::unique_ptr<Sha256>> sums;
    // The set's own permission bits, unless given those of its first piece: a private
    // set's recovery pieces are private too.
    if (!mode)
        mode = ModeOf(PieceFilePath(base, 1));
    for (const int n : numbers) {
        files.push_back(PendingFile::Create(SetFiles(base).RecoveryPiece(n)));
        sums.push_back(std::make_unique<Sha256>());
        if (!files.back().IsOpen())
            return false;
        // Only the permission bits are applied; the file-type and other high bits of the mode are
        // masked off.
        if (mode)
            SetModeBestEffort(files.back().File().Descriptor(), *mode & 0777);
    }
    // RunMap may call this from either thread, for different windows at once, so each call writes
    // at its own offset with no shared position.
    const Sink place = [&](int o, qint64 offset, const std::uint8_t* data, qint64 length) {
        return WriteAllAt(files[static_cast<size_t>(o)].File().Descriptor(), offset, data, length);
    };
    // Digests arrive strictly in window order, so each running SHA-256 covers its payload from the
    // first byte onward.
    const Sink digest = [&](int o, qint64 offset, const std::uint8_t* data, qint64 length) {
        sums[static_cast<size_t>(o)]->Add(reinterpret_cast<const char*>(data), length);
        // The window covers [offset, offset + length) of every data piece.
        if (progress && o + 1 == static_cast<int>(numbers.size())) {
            // Counts the data bytes that fall in [0, offset + length) across all k pieces.
            // Example: k = 3, fileLength 10, pieceSize 4 and a window ending at 4 give 4 + 4 + 2 =
            // 10.
            qint64 covered = 0;
            for (int n = 1; n <= set.k; ++n)
                covered += WithinPiece(set, n, 0, offset + length);
            progress(covered);
        }
        return true;
    };
    if (!make(place, digest))
        return false;
    for (size_t o = 0; o < numbers.size(); ++o) {
        PendingFile& file = files[o];
        Trailer trailer = set;
        trailer.index = numbers[o];
        // The trailer records the payload's hash alone; the hash continued over the trailer text,
        // at the line below, is the whole-file digest given to `name`.
        trailer.payloadHex = sums[o]->HexWith(QByteArray());
        const QByteArray text = TrailerText(trailer);
        // The trailer must start right after the payload, because ReadTrailer requires the payload
        // and the trailer to fill the file exactly.
        if (::lseek(file.File().Descriptor(), set.payloadLength, SEEK_SET) < 0 || !file.Write(text)
            || !name(numbers[o], file, sums[o]->HexWith(text)))
            return false;
    }
    return true;
}

} // namespace

namespace {

// Where data piece s (0-based) starts: in which file, at which offset.
struct PieceAt {
    int fd;
    qint64 start;
};
using PieceLocator = std::function<PieceAt(int s)>;

// The payload maker that runs the code over the data pieces `locate` finds, making
// the recovery pieces `rows` (0-based) of the set `set` describes.
PayloadMaker ReadingPieces(
    const Trailer& set, const std::vector<int>& rows, const PieceLocator& locate, const StopChecks& stop)
{
    // `set` is held by reference and the rest is copied, so the maker must run while `set` lives;
    // MakeRecoveryPieces calls it within its own scope.
    return [&set, rows, locate, stop](const Sink& place, const Sink& digest) {
        // Source s is data piece s + 1, since the encoder's sources are the data pieces in number
        // order.
        const Reader read = [&](int s, qint64 offset, std::uint8_t* buffer, qint64 length) {
            const PieceAt at = locate(s);
            return ReadPieceWindow(set, s + 1, at.fd, at.start, offset, buffer, length);
        };
        return RunMap(Code(set.k, set.m).Encoder(rows), set.payloadLength, read, place, digest, stop);
    };
}

// The recovery pieces `out` asks for, their payloads from the maker `makerFor` gives
// for the set and the code's rows.
bool WriteRecoveryPiecesWith(const RecoveryWrite& out, const std::function<void(qint64 done)>& progress,
    const std::function<PayloadMaker(const Trailer& set, const std::vector<int>& rows)>& makerFor)
{
    // k comes from the file's length and the piece size. The write is refused unless 1 ≤ m ≤ k,
    // and unless there is one data-piece hash per piece and a list to record entries in.
    const int k = static_cast<int>(PieceCount(out.fileLength, out.pieceSize));
    const int m = out.m;
    if (m < 1 || m > k || !out.pieceHex || qint64(out.pieceHex->size()) != k || !out.entries)
        return false;
    const Code code(k, m);
    Trailer set;
    set.field = code.field();
    set.k = k;
    set.m = m;
    set.pieceSize = out.pieceSize;
    set.fileLength = out.fileLength;
    set.payloadLength = code.PayloadLength(out.pieceSize);
    set.pieceHex = *out.pieceHex;
    std::vector<int> numbers = out.numbers;
    // No numbers asked for means the whole set, from 1 to m.
    if (numbers.empty()) {
        for (int r = 1; r <= m; ++r)
            numbers.push_back(r);
    }
    std::vector<int> rows;
    for (const int n : numbers) {
        // One out-of-range number fails the write before any file is created.
        if (n < 1 || n > m)
            return false;
        rows.push_back(n - 1);
    }
    return MakeRecoveryPieces(
        out.base, set, numbers, out.mode, makerFor(set, rows),
        [&](int n, PendingFile& file, const QByteArray& wholeHex) {
            const QString path = SetFiles(out.base).RecoveryPiece(n);
            // The piece is committed without a flush, and only under a name no other file holds.
            if (!file.Commit(PendingFile::Flush::No, PendingFile::Standing::MustBeFree))
                return false;
            if (out.written)
                out.written->push_back(StampOf(path));
            // Each committed piece adds its file name and whole-file hash to the caller's list.
            out.entries->push_back({QFileInfo(path).fileName(), wholeHex});
            return true;
        },
        progress);
}

} // namespace

// Sizes one recovery piece by writing a real trailer whose hashes are all 64 characters long, with
// the largest index m and a file length of k whole pieces, and adding the payload length to the
// trailer's length.
qint64 PieceBytes(qint64 k, int m, qint64 pieceSize)
{
    const Code code(static_cast<int>(k), m);
    Trailer trailer;
    trailer.k = static_cast<int>(k);
    trailer.m = m;
    trailer.index = m;
    trailer.pieceSize = pieceSize;
    trailer.fileLength = k * pieceSize;
    trailer.payloadLength = code.PayloadLength(pieceSize);
    trailer.payloadHex = QByteArray(64, '0');
    trailer.pieceHex.assign(static_cast<size_t>(k), QByteArray(64, '0'));
    return trailer.payloadLength + TrailerText(trailer).size();
}

bool WriteRecoveryPieces(int sourceFd, const RecoveryWrite& out, const StopChecks& stop,
    const std::function<void(qint64 done)>& progress)
{
    // Data piece s (0-based) is the source's range from s * pieceSize.
    const qint64 pieceSize = out.pieceSize;
    // Data piece s is the source file's range starting at s * pieceSize.
    const PieceLocator locate = [&](int s) { return PieceAt {sourceFd, qint64(s) * pieceSize}; };
    return WriteRecoveryPiecesWith(out, progress, [&](const Trailer& set, const std::vector<int>& rows) {
        return ReadingPieces(set, rows, locate, stop);
    });
}

namespace {

// Hands payloads made in memory to the recovery pieces' writers: two threads, each
// placing and hashing every other payload window by window, so that progress and Stop
// come often; the calling thread asks `inTurn` and shows the progress.
class PayloadsOut {
public:
    // `rows`: which of the payloads, one for each output.
    PayloadsOut(const MapInMemory& payloads, std::vector<int> rows, const StopChecks& stop,
        const std::function<void(qint64 done)>& progress)
        : m_payloads(payloads)
        , m_rows(std::move(rows))
        , m_m(static_cast<int>(m_rows.size()))
        , m_stop(stop)
        , m_progress(progress)
    { }

    bool Run(const Sink& place, const Sink& digest)
    {
        std::thread other;
        // A second thread starts only when there are at least two outputs; with one output, the
        // calling thread writes everything.
        if (m_m > 1)
            other = std::thread([&] { Write(1, false, place, digest); });
        // The calling thread takes the even outputs, and it alone asks `inTurn` and reports
        // progress.
        Write(0, true, place, digest);
        if (other.joinable())
            other.join();
        // A final report, because the other thread may add its last bytes after the calling
        // thread's final in-loop report.
        if (!m_failed && m_progress)
            m_progress(m_done); // the other thread may have ended last
        return !m_failed;
    }

private:
    static constexpr qint64 kWindow = qint64 {4} * 1024 * 1024;

    // Payloads first, first + 2, ...; `inTurn`: this thread asks and shows.
    void Write(int first, bool inTurn, const Sink& place, const Sink& digest)
    {
        const qint64 payloadLength = m_payloads.PayloadLength();
        // Each thread walks all windows in order for its own outputs, so a given output's digest
        // always comes from the same thread and in order. Stop is checked once per window.
        for (qint64 offset = 0; offset < payloadLength && !m_failed; offset += kWindow) {
            const qint64 length = std::min(kWindow, payloadLength - offset);
            for (int o = first; o < m_m; o += 2) {
                const std::uint8_t* data = m_payloads.Output(m_rows[static_cast<size_t>(o)]) + offset;
                if (!place(o, offset, data, length) || !digest(o, offset, data, length))
                    m_failed = true;
                // m_done sums the payload bytes handed over for every output, so it counts
                // recovery bytes, not data bytes as MakeRecoveryPieces's progress does.
                m_done += length;
            }
            if (Stopped(inTurn))
                m_failed = true;
            else if (inTurn && m_progress)
                m_progress(m_done);
        }
    }

    bool Stopped(bool inTurn) const
    {
        // `inTurn` is asked only by the calling thread, matching its one-thread-at-a-time rule,
        // while `anyTime` is asked by both threads.
        return (inTurn && m_stop.inTurn && m_stop.inTurn()) || (m_stop.anyTime && m_stop.anyTime());
    }

    const MapInMemory& m_payloads;
    const std::vector<int> m_rows;
    const int m_m;
    const StopChecks& m_stop;
    const std::function<void(qint64 done)>& m_progress;
    std::atomic<bool> m_failed {false};
    std::atomic<qint64> m_done {0};
};

} // namespace

bool WriteRecoveryPiecesFromMemory(const MapInMemory& payloads, const RecoveryWrite& out,
    const StopChecks& stop, const std::function<void(qint64 done)>& progress)
{
    // No progress is passed to MakeRecoveryPieces, because PayloadsOut reports progress itself;
    // reporting twice would mix two measures.
    return WriteRecoveryPiecesWith(
        out, nullptr, [&](const Trailer&, const std::vector<int>& rows) -> PayloadMaker {
            // `rows` index the in-memory payloads, so output o of the write takes payload rows[o]
            // of the map.
            return [&, rows](const Sink& place, const Sink& digest) {
                return PayloadsOut(payloads, rows, stop, progress).Run(place, digest);
            };
        });
}

bool WriteRecoveryPiecesFromPieces(const std::vector<QString>& dataPaths, const RecoveryWrite& out,
    const StopChecks& stop, const std::function<void(qint64 done)>& progress)
{
    std::vector<RawFile> pieces;
    // Every data piece must open, or nothing is written. Each piece's data starts at offset 0 of
    // its own file.
    for (const QString& path : dataPaths) {
        pieces.push_back(RawFile::OpenForReading(path));
        if (!pieces.back().IsOpen())
            return false;
    }
    const PieceLocator locate = [&](int s) {
        return PieceAt {pieces[static_cast<size_t>(s)].Descriptor(), 0};
    };
    return WriteRecoveryPiecesWith(out, progress, [&](const Trailer& set, const std::vector<int>& rows) {
        return ReadingPieces(set, rows, locate, stop);
    });
}

// Lists the numbers from 1 to m that are not in `whole`. For those whose file stands, it records
// the file's identity, so the remake replaces only the file that was examined.
std::vector<int> RecoveryPiecesToRemake(
    const QString& base, const std::vector<int>& whole, int m, std::map<int, FileIdentity>& standing)
{
    std::vector<int> numbers;
    for (int n = 1; n <= m; ++n) {
        if (std::find(whole.begin(), whole.end(), n) != whole.end())
            continue;
        numbers.push_back(n);
        if (const auto identity = ItemIdentity(SetFiles(base).RecoveryPiece(n)))
            standing[n] = *identity;
    }
    return numbers;
}

bool RemakeRecoveryPieces(const QString& base, const Trailer& set, const std::vector<RawFile>& pieces,
    const std::vector<int>& numbers, const std::map<int, FileIdentity>& standing, int mode,
    const StopChecks& stop)
{
    // The remake needs all k data pieces open, because the encoder reads every one of them.
    if (pieces.size() != static_cast<size_t>(set.k)
        || !std::all_of(pieces.begin(), pieces.end(), [](const RawFile& piece) { return piece.IsOpen(); }))
        return false;
    std::vector<int> rows;
    rows.reserve(numbers.size());
    for (const int n : numbers)
        rows.push_back(n - 1);
    const PayloadMaker make = ReadingPieces(
        set, rows,
        [&](int s) {
            return PieceAt {pieces[static_cast<size_t>(s)].Descriptor(), 0};
        },
        stop);
    return MakeRecoveryPieces(
        base, set, numbers, mode, make,
        [&](int n, PendingFile& file, const QByteArray&) {
            // The given mode is applied as passed, after the masked mode MakeRecoveryPieces
            // already set.
            SetModeBestEffort(file.File().Descriptor(), mode);
            // A piece seen standing earlier is replaced only if it is still that file; one that
            // was absent must find its name free. Both commits flush.
            const auto examined = standing.find(n);
            return examined == standing.end()
                ? file.Commit(PendingFile::Flush::Yes, PendingFile::Standing::MustBeFree)
                : file.Commit(
                    PendingFile::Flush::Yes, PendingFile::Standing::ReplaceExamined, examined->second);
        },
        nullptr);
}

namespace {

// The first `wanted` of the recovery pieces `numbers` that open, with their 0-based
// rows in `rows`.
std::vector<RawFile> OpenRecoveryPieces(
    const QString& base, const std::vector<int>& numbers, size_t wanted, std::vector<int>& rows)
{
    // Skips pieces that do not open, and stops once `wanted` have opened. Each row in `rows` is
    // pushed with its file, so the two stay aligned.
    std::vector<RawFile> files;
    for (const int n : numbers) {
        if (files.size() == wanted)
            break;
        RawFile file = RawFile::OpenForReading(SetFiles(base).RecoveryPiece(n));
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
    const StopChecks& stop, QString& why, std::map<int, QByteArray>* rebuiltHex)
{
    std::map<int, RawFile> survivors;
    // Every data piece not in `lost` must open; the first that fails is named in `why`.
    for (int n = 1; n <= set.k; ++n) {
        if (std::find(lost.begin(), lost.end(), n) != lost.end())
            continue;
        const QString& path = dataPaths[static_cast<size_t>(n - 1)];
        RawFile file = RawFile::OpenForReading(path);
        if (!file.IsOpen()) {
            why = QFileInfo(path).fileName();
            return false;
        }
        survivors.emplace(n, std::move(file));
    }
    return RebuildFrom(
        set,
        [&](int n) {
            return PieceWhere {survivors.at(n).Descriptor(), 0};
        },
        base, using_, lost, deliver, stop, why, rebuiltHex);
}

bool RebuildFrom(const Trailer& set, const std::function<PieceWhere(int n)>& survivor, const QString& base,
    const std::vector<int>& using_, const std::vector<int>& lost,
    const std::function<bool(int piece, qint64 offset, const std::uint8_t* data, qint64 length)>& deliver,
    const StopChecks& stop, QString& why, std::map<int, QByteArray>* rebuiltHex)
{
    const Code code(set.k, set.m);
    std::vector<int> usingIndex;
    // Exactly as many recovery pieces as lost pieces are needed; more would not be used.
    std::vector<RawFile> recoveryFiles = OpenRecoveryPieces(base, using_, lost.size(), usingIndex);
    if (usingIndex.size() < lost.size()) {
        // When too few open, the last requested recovery piece is named, or piece 1 when none was
        // requested.
        why = QFileInfo(SetFiles(base).RecoveryPiece(using_.empty() ? 1 : using_.back())).fileName();
        return false;
    }
    std::vector<int> lostIndex;
    lostIndex.reserve(lost.size());
    for (const int n : lost)
        lostIndex.push_back(n - 1);
    std::vector<std::vector<quint16>> rows;
    // The decoder rows are computed for this combination of lost pieces and recovery pieces; the
    // combination can be refused.
    if (!code.Decoder(lostIndex, usingIndex, rows)) {
        why = QStringLiteral("the recovery pieces do not fit together");
        return false;
    }
    // Reader source s is a survivor while s is below the survivor count, in number order; after
    // that it is a recovery piece, in the order they opened.
    std::vector<int> survivorNumbers;
    for (int n = 1; n <= set.k; ++n) {
        if (std::find(lost.begin(), lost.end(), n) == lost.end())
            survivorNumbers.push_back(n);
    }
    std::vector<std::unique_ptr<Sha256>> sums;
    for (size_t i = 0; i < lost.size(); ++i)
        sums.push_back(std::make_unique<Sha256>());
    const Reader read = [&](int s, qint64 offset, std::uint8_t* buffer, qint64 length) {
        if (s < static_cast<int>(survivorNumbers.size())) {
            const int n = survivorNumbers[static_cast<size_t>(s)];
            const PieceWhere at = survivor(n);
            return ReadPieceWindow(set, n, at.fd, at.start, offset, buffer, length);
        }
        // A recovery piece's payload starts at offset 0 of its file, so the window offset is used
        // as it stands.
        return ReadZeroPadded(recoveryFiles[static_cast<size_t>(s) - survivorNumbers.size()].Descriptor(),
            offset, buffer, length);
    };
    // A rebuilt piece ends where its own length does; the rest of the window is padding.
    const auto own = [&](int o, qint64 offset, qint64 length) {
        return WithinPiece(set, lost[static_cast<size_t>(o)], offset, length);
    };
    const Sink place = [&](int o, qint64 offset, const std::uint8_t* data, qint64 length) {
        const qint64 count = own(o, offset, length);
        // A window that lies wholly in padding delivers nothing. Otherwise, only the piece's own
        // bytes are delivered.
        return count == 0 || deliver(lost[static_cast<size_t>(o)], offset, data, count);
    };
    const Sink digest = [&](int o, qint64 offset, const std::uint8_t* data, qint64 length) {
        // Only the piece's own bytes are hashed, so the result can be compared with the piece hash
        // in the trailer.
        sums[static_cast<size_t>(o)]->Add(reinterpret_cast<const char*>(data), own(o, offset, length));
        return true;
    };
    if (!RunMap(Code::Map(code.field(), rows), set.payloadLength, read, place, digest, stop)) {
        why = QStringLiteral("a piece could not be read");
        return false;
    }
    bool allMatch = true;
    for (size_t o = 0; o < lost.size(); ++o) {
        const QByteArray hex = sums[o]->HexAndReset();
        if (rebuiltHex)
            (*rebuiltHex)[lost[o]] = hex;
        // Every rebuilt hash is still recorded after a mismatch, but only the first failing piece
        // is named in `why`.
        if (allMatch && hex != set.pieceHex[static_cast<size_t>(lost[o] - 1)]) {
            why = SetFiles::NameOf(SetFiles(base).Piece(lost[o]));
            qCWarning(lcEngine) << "a rebuilt piece failed its check:" << why;
            allMatch = false;
        }
    }
    // `deliver` has already received every window, so false means those delivered bytes did not
    // pass the check.
    return allMatch;
}

RebuildInMemory::RebuildInMemory(const Trailer& set, const std::vector<int>& lost)
    : m_set(set)
    , m_lost(lost)
    , m_survivors(set.k - static_cast<int>(lost.size()))
{ }

std::unique_ptr<RebuildInMemory> RebuildInMemory::Make(
    const Trailer& set, const std::vector<int>& lost, const std::vector<int>& using_, qint64 budget)
{
    // One recovery piece is needed per lost piece, and each rebuilt payload is held whole in
    // memory. Example: a 100 MiB payload and a 256 MiB budget allow at most 2 lost pieces.
    if (lost.empty() || lost.size() != using_.size()
        || qint64(lost.size()) > budget / std::max<qint64>(set.payloadLength, 1))
        return nullptr;
    std::vector<int> lostIndex;
    std::vector<int> usingIndex;
    lostIndex.reserve(lost.size());
    usingIndex.reserve(using_.size());
    for (const int n : lost)
        lostIndex.push_back(n - 1);
    // Here the `using_` numbers are recovery pieces, taken as 0-based code rows.
    for (const int n : using_)
        usingIndex.push_back(n - 1);
    std::vector<std::vector<quint16>> rows;
    const Code code(set.k, set.m);
    if (!code.Decoder(lostIndex, usingIndex, rows))
        return nullptr;
    std::unique_ptr<RebuildInMemory> rebuild(new RebuildInMemory(set, lost));
    rebuild->m_map = MapInMemory::Make(Code::Map(code.field(), rows), set.payloadLength);
    if (!rebuild->m_map)
        return nullptr;
    return rebuild;
}

// Example: with pieces 2 and 5 lost, survivors 1, 3, 4 and 6 map to sources 0, 1, 2 and 3. Piece 4
// gives 3 - 1 = 2, and piece 2 gives -1.
int RebuildInMemory::SourceOfPiece(int n) const
{
    if (std::find(m_lost.begin(), m_lost.end(), n) != m_lost.end())
        return -1;
    // Survivors come first, in number order.
    return n - 1
        - static_cast<int>(std::count_if(m_lost.begin(), m_lost.end(), [n](int l) { return l < n; }));
}

bool RebuildInMemory::Deliver(
    const std::function<bool(int piece, const std::uint8_t* data, qint64 length)>& deliver,
    const QString& base, QString& why) const
{
    for (size_t o = 0; o < m_lost.size(); ++o) {
        const int n = m_lost[o];
        // The output holds the whole padded payload, but only the piece's own length is hashed and
        // delivered.
        const qint64 length = DataPieceLength(m_set.fileLength, m_set.pieceSize, n);
        const std::uint8_t* data = m_map->Output(static_cast<int>(o));
        Sha256 sum;
        sum.Add(reinterpret_cast<const char*>(data), length);
        // Each piece is checked before it is delivered, so a failing piece never reaches
        // `deliver`. Pieces earlier in `m_lost` may already have been delivered.
        if (sum.HexAndReset() != m_set.pieceHex[static_cast<size_t>(n - 1)]) {
            why = QFileInfo(PieceFilePath(base, n)).fileName();
            qCWarning(lcEngine) << "a rebuilt piece failed its check:" << why;
            return false;
        }
        if (!deliver(n, data, length))
            return false;
    }
    return true;
}

} // namespace Recovery
