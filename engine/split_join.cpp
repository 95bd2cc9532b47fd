#include "engine/split_join.h"

#include "engine/checksums.h"
#include "engine/engine_observer.h"
#include "engine/engine_texts.h"
#include "engine/hash_workers.h"
#include "engine/piece_files.h"
#include "engine/raw_copy.h"
#include "text/run_texts.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <unistd.h>

QString JoinProblemText(const JoinReport& report)
{
    switch (report.problem) {
    case JoinReport::Problem::None: return QString();
    case JoinReport::Problem::PieceDamaged: return EngineTexts::PieceDamaged(report.piece);
    case JoinReport::Problem::PieceNotListed:
        return EngineTexts::PieceNotListed(report.piece, report.sidecar);
    case JoinReport::Problem::ListedPieceMissing: return RunTexts::PieceMissing(report.piece);
    case JoinReport::Problem::CrcSizeDiffers: return EngineTexts::CrcSizeDiffers(report.sidecar);
    case JoinReport::Problem::CrcDiffers: return EngineTexts::CrcDiffers(report.sidecar);
    case JoinReport::Problem::ChecksumFileUnreadable:
        return EngineTexts::ChecksumFileUnreadable(report.sidecar);
    }
    return QString();
}

int ProgressPercent(qint64 done, qint64 total)
{
    if (total <= 0)
        return 100;
    const double percent = std::round(100.0 * static_cast<double>(done) / static_cast<double>(total));
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

namespace {

// One output file (a piece, or the joined file) being filled load by load. The loads
// are full buffers followed by one partial load; progress and the stop check follow
// every full load only.
class LoadLoop {
public:
    LoadLoop(ByteCopier& copier, EngineObserver& observer)
        : m_copier(copier)
        , m_observer(observer)
    {
        // Inside a load the observer may stop it where it stands.
        m_copier.SetPacer([this] { return !m_observer.StopWithinLoad(); });
    }

    // Copies `count` bytes of `in` from `inOffset` to `out` at `outOffset`. `advance`
    // is called after each load with its offset in the input and its byte count, and
    // returns false to fail the run; `percent` gives the progress to show after a full
    // load. Returns false on a failure; sets `stopped` when the user stopped the run
    // between loads, or within one (then the output is short and must not be kept).
    template<typename Advance, typename Percent>
    bool Run(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count, qint64 buffer, bool& stopped,
        Advance advance, Percent percent)
    {
        if (buffer < count) {
            const qint64 loads = count / buffer;
            const qint64 rest = count % buffer;
            for (qint64 i = 0; i < loads; ++i) {
                if (!m_copier.Copy(in, inOffset, out, outOffset, buffer))
                    return StoppedWithin(stopped);
                if (!advance(inOffset, buffer))
                    return false;
                inOffset += buffer;
                outOffset += buffer;
                m_observer.ShowProgress(percent());
                if (m_observer.StopRequested()) {
                    stopped = true;
                    return true;
                }
            }
            if (rest > 0) {
                if (!m_copier.Copy(in, inOffset, out, outOffset, rest))
                    return StoppedWithin(stopped);
                return advance(inOffset, rest);
            }
            return true;
        }
        if (!m_copier.Copy(in, inOffset, out, outOffset, count))
            return StoppedWithin(stopped);
        return advance(inOffset, count);
    }

private:
    // A copy that ended early: a stop inside a load (true, with `stopped` set), or a
    // failure (false).
    bool StoppedWithin(bool& stopped)
    {
        if (!m_copier.Interrupted())
            return false;
        stopped = true;
        return true;
    }

    ByteCopier& m_copier;
    EngineObserver& m_observer;
};

} // namespace

RunOutcome RunSplit(const SplitRequest& request, EngineObserver& observer)
{
    if (request.pieceSize <= 0 || request.bufferSize <= 0)
        return RunOutcome::Failed;
    RawFile source = RawFile::OpenForReading(request.sourcePath);
    if (!source.IsOpen())
        return RunOutcome::Failed;
    // The length is taken once: a source that shrinks while it is split makes a read
    // come up short, and one that grows is caught at the end; either fails the run
    // instead of writing a set that is not the file.
    const qint64 length = source.Length();
    if (length < 0)
        return RunOutcome::Failed;
    const qint64 count = PieceCount(length, request.pieceSize);

    // A checksum file describes an older set: it goes as soon as a new one is begun,
    // and the new one appears only once the set is complete.
    const QString piecesBase = request.piecesBase.isEmpty() ? request.sourcePath : request.piecesBase;
    const QString checksumPath = ChecksumFilePath(piecesBase);
    RemoveChecksumFiles(piecesBase);

    // The checksums: one worker hashes piece after piece, the other the whole file,
    // each reading the bytes the copy has just moved.
    Sha256 pieceSum;
    Sha256 wholeSum;
    std::vector<QByteArray> pieceHex(static_cast<size_t>(count));
    QByteArray wholeHex;
    std::atomic<bool> unreadable {false};
    const int sourceFd = source.Descriptor();
    const auto hashRange = [&](Sha256& sum, qint64 at, qint64 bytes) {
        if (!HashWorkers::ReadRange(
                sourceFd, at, bytes, [&sum](const char* data, qint64 n) { sum.Add(data, n); }))
            unreadable = true;
    };
    // Last, so that it ends (joining its threads) before anything its tasks use.
    std::optional<HashWorkers> workers;
    if (request.checksums)
        workers.emplace(2);

    ByteCopier copier(request.bufferSize);
    LoadLoop loop(copier, observer);
    qint64 position = 0;
    bool stopped = false;
    for (qint64 n = 1; n <= count && !stopped; ++n) {
        const QString path = PieceFilePath(piecesBase, n);
        PendingFile piece = PendingFile::Create(path);
        if (!piece.IsOpen())
            return RunOutcome::Failed;
        const qint64 pieceBytes = std::min(request.pieceSize, length - position);
        const qint64 pieceStart = position;
        const bool copied = loop.Run(
            source.Descriptor(), position, piece.File().Descriptor(), 0, pieceBytes, request.bufferSize,
            stopped,
            [&](qint64 at, qint64 bytes) {
                position += bytes;
                if (workers) {
                    workers->Post(0, bytes, [&, at, bytes] { hashRange(pieceSum, at, bytes); });
                    workers->Post(1, bytes, [&, at, bytes] { hashRange(wholeSum, at, bytes); });
                    workers->WaitForRoom();
                }
                return !unreadable;
            },
            [&] { return ProgressPercent(position, length); });
        if (!copied || !piece.File().ExtendTo(position - pieceStart))
            return RunOutcome::Failed;
        if (stopped)
            break; // the piece was cut short: it never takes its name
        if (workers)
            workers->Post(0, 0, [&, n] { pieceHex[static_cast<size_t>(n - 1)] = pieceSum.HexAndReset(); });
        if (n == count && source.Length() != length)
            return RunOutcome::Failed;
        observer.ShowProgress(ProgressPercent(position, length));
        if (!piece.Commit(PendingFile::Flush::No))
            return RunOutcome::Failed;
        if (request.written)
            request.written->push_back(StampOf(path));
        if (observer.StopRequested())
            stopped = true;
    }
    if (stopped)
        return RunOutcome::Stopped;
    if (workers) {
        workers->Post(1, 0, [&] { wholeHex = wholeSum.HexAndReset(); });
        workers->Finish();
        if (unreadable)
            return RunOutcome::Failed;
        std::vector<ChecksumEntry> entries;
        for (qint64 n = 1; n <= count; ++n)
            entries.push_back(
                {QFileInfo(PieceFilePath(piecesBase, n)).fileName(), pieceHex[static_cast<size_t>(n - 1)]});
        entries.push_back({QFileInfo(piecesBase).fileName(), wholeHex});
        if (!WriteChecksumFile(checksumPath, entries))
            return RunOutcome::Failed;
    }
    source.Close();
    return RunOutcome::Completed;
}

void DiscardSplitPieces(const PieceSet& written, EngineObserver& observer)
{
    DeletePiecesAfterJoin(written, false, observer);
}

namespace {

// What the checksum files beside a set say about it, read before a byte is written.
struct JoinChecks {
    std::vector<QByteArray> expected; // per piece, when the set has a SHA-256 file
    std::optional<CrcSidecar> crc;
};

// False, with the report filled in, when the set cannot be joined as its checksum
// files describe it.
bool ReadJoinChecks(
    const QString& base, const PieceSet& pieces, qint64 total, JoinChecks& checks, JoinReport& report)
{
    const QString baseName = QFileInfo(base).fileName();
    const auto listed = ReadChecksumFile(ChecksumFilePath(base));
    if (!listed && ItemExists(ChecksumFilePath(base))) {
        // Joining unchecked beside a checksum file that cannot be read would give the
        // user less than the file beside the pieces promises.
        report.sidecar = QFileInfo(ChecksumFilePath(base)).fileName();
        report.problem = JoinReport::Problem::ChecksumFileUnreadable;
        return false;
    }
    if (listed) {
        report.sidecar = QFileInfo(ChecksumFilePath(base)).fileName();
        QHash<QString, QByteArray> byName;
        for (const ChecksumEntry& entry : *listed)
            byName.insert(entry.name, entry.hex);
        QSet<QString> present;
        for (const PieceStamp& piece : pieces) {
            const QString name = QFileInfo(piece.path).fileName();
            present.insert(name);
            const auto hex = byName.constFind(name);
            if (hex == byName.constEnd()) {
                report.problem = JoinReport::Problem::PieceNotListed;
                report.piece = name;
                return false;
            }
            checks.expected.push_back(*hex);
        }
        for (const ChecksumEntry& entry : *listed) {
            if (PieceNumberOf(QFile::encodeName(entry.name), QFile::encodeName(baseName)) > 0
                && !present.contains(entry.name)) {
                report.problem = JoinReport::Problem::ListedPieceMissing;
                report.piece = entry.name;
                return false;
            }
        }
    }
    checks.crc = ReadCrcFile(CrcFilePath(base));
    // A CRC file that names another file is not about this set.
    if (checks.crc && !checks.crc->fileName.isEmpty() && checks.crc->fileName != baseName)
        checks.crc.reset();
    if (checks.crc && checks.crc->size != total) {
        report.sidecar = QFileInfo(CrcFilePath(base)).fileName();
        report.problem = JoinReport::Problem::CrcSizeDiffers;
        return false;
    }
    return true;
}

} // namespace

RunOutcome RunJoin(const JoinRequest& request, EngineObserver& observer)
{
    JoinReport scratch;
    JoinReport& report = request.report ? *request.report : scratch;
    report = JoinReport();
    if (request.bufferSize <= 0)
        return RunOutcome::Failed;
    const QString base = PieceBase(request.firstPiece);
    const PieceSet pieces = request.pieces ? *request.pieces : TakePieceSet(request.firstPiece);
    if (pieces.empty())
        return RunOutcome::Failed;
    if (std::any_of(pieces.begin(), pieces.end(), [](const PieceStamp& piece) { return piece.size < 0; }))
        return RunOutcome::Failed; // a folder or special file in the set
    const qint64 total = PieceSetLength(pieces);
    JoinChecks checks;
    if (request.verify && !ReadJoinChecks(base, pieces, total, checks, report))
        return RunOutcome::Failed;

    // A folder or a special file where the joined file goes is never replaced: fail
    // before copying rather than after.
    const QString targetPath = request.targetPath.isEmpty() ? base : request.targetPath;
    const ItemKind target = ExamineItem(targetPath);
    if (target == ItemKind::Folder || target == ItemKind::Other)
        return RunOutcome::Failed;
    PendingFile joined = PendingFile::Create(targetPath);
    if (!joined.IsOpen())
        return RunOutcome::Failed;

    // Two workers hash alternate pieces (pieces are independent); a third, when the set
    // has a CRC file, runs the CRC over all the bytes in order.
    const bool hashing = !checks.expected.empty();
    const int crcWorker = hashing ? 2 : 0;
    Sha256 sums[2];
    quint32 crc = 0;
    std::mutex damageMutex;
    qint64 firstDamaged = -1;
    std::atomic<bool> damaged {false};
    std::atomic<bool> unreadable {false};
    std::optional<HashWorkers> workers;
    if (hashing || checks.crc)
        workers.emplace(crcWorker + (checks.crc ? 1 : 0));

    ByteCopier copier(request.bufferSize);
    LoadLoop loop(copier, observer);
    qint64 written = 0;
    bool stopped = false;
    for (size_t index = 0; index < pieces.size(); ++index) {
        const PieceStamp& stamp = pieces[index];
        RawFile piece = RawFile::OpenForReading(stamp.path);
        if (!piece.IsOpen())
            return RunOutcome::Failed;
        // The very file the set was taken with, unchanged since.
        if (piece.Identity() != stamp.identity || !StillSame(stamp))
            return RunOutcome::Failed;
        // The workers read the piece through a descriptor of their own, which stays
        // open until the last of them is done with it.
        std::shared_ptr<int> hashFd;
        if (workers) {
            hashFd = std::shared_ptr<int>(new int(::dup(piece.Descriptor())), [](int* fd) {
                if (*fd >= 0)
                    ::close(*fd);
                delete fd;
            });
        }
        Sha256& sum = sums[index % 2];
        const int sumWorker = static_cast<int>(index % 2);
        const bool copied = loop.Run(
            piece.Descriptor(), 0, joined.File().Descriptor(), written, stamp.size, request.bufferSize,
            stopped,
            [&](qint64 at, qint64 bytes) {
                written += bytes;
                if (hashing) {
                    workers->Post(sumWorker, bytes, [&, hashFd, at, bytes] {
                        if (!HashWorkers::ReadRange(
                                *hashFd, at, bytes, [&sum](const char* d, qint64 n) { sum.Add(d, n); }))
                            unreadable = true;
                    });
                }
                if (checks.crc) {
                    workers->Post(crcWorker, bytes, [&, hashFd, at, bytes] {
                        if (!HashWorkers::ReadRange(*hashFd, at, bytes,
                                [&crc](const char* d, qint64 n) { crc = Crc32(crc, d, n); }))
                            unreadable = true;
                    });
                }
                if (workers)
                    workers->WaitForRoom();
                return !damaged && !unreadable;
            },
            [&] { return ProgressPercent(written, total); });
        if (hashing) {
            workers->Post(sumWorker, 0, [&, index] {
                if (sum.HexAndReset() != checks.expected[index]) {
                    std::lock_guard<std::mutex> lock(damageMutex);
                    if (firstDamaged < 0 || static_cast<qint64>(index) < firstDamaged)
                        firstDamaged = static_cast<qint64>(index);
                    damaged = true;
                }
            });
        }
        const auto damageFound = [&] {
            if (!damaged)
                return false;
            std::lock_guard<std::mutex> lock(damageMutex);
            report.problem = JoinReport::Problem::PieceDamaged;
            report.piece = QFileInfo(pieces[static_cast<size_t>(firstDamaged)].path).fileName();
            return true;
        };
        if (!copied) {
            damageFound();
            return RunOutcome::Failed;
        }
        piece.Close();
        observer.ShowProgress(ProgressPercent(written, total));
        if (damageFound())
            return RunOutcome::Failed;
        if (stopped || observer.StopRequested()) {
            stopped = true;
            break;
        }
    }
    if (stopped)
        return RunOutcome::Stopped; // the pending file goes; an older file stays as it was
    if (workers) {
        workers->Finish();
        if (unreadable)
            return RunOutcome::Failed;
        if (damaged) {
            report.problem = JoinReport::Problem::PieceDamaged;
            report.piece = QFileInfo(pieces[static_cast<size_t>(firstDamaged)].path).fileName();
            return RunOutcome::Failed;
        }
        if (checks.crc && crc != checks.crc->crc) {
            report.sidecar = QFileInfo(CrcFilePath(base)).fileName();
            report.problem = JoinReport::Problem::CrcDiffers;
            return RunOutcome::Failed;
        }
    }

    // A piece that arrived after the last one while the join ran means the set was
    // not complete when it was taken: the result would lack its bytes.
    if (written != total || ItemExists(PieceFilePath(base, static_cast<qint64>(pieces.size()) + 1)))
        return RunOutcome::Failed;
    if (!joined.File().ExtendTo(written))
        return RunOutcome::Failed;
    const auto flush = request.syncBeforeClose ? PendingFile::Flush::Yes : PendingFile::Flush::No;
    if (!joined.Commit(flush))
        return RunOutcome::Failed;
    report.verified = hashing;
    report.crcChecked = checks.crc.has_value();
    return RunOutcome::Completed;
}
