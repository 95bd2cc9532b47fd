#include "engine/split_join.h"

#include "engine/checksums.h"
#include "engine/engine_observer.h"
#include "engine/engine_texts.h"
#include "engine/hash_workers.h"
#include "engine/piece_files.h"
#include "engine/raw_copy.h"
#include "engine/recovery_pieces.h"
#include "text/run_texts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

QString JoinProblemText(const JoinReport& report)
{
    switch (report.problem) {
    case JoinReport::Problem::None: return QString();
    case JoinReport::Problem::Checksums: return SetChecksumsProblemText(report.checks);
    case JoinReport::Problem::PieceDamaged: return EngineTexts::PieceDamaged(report.piece);
    case JoinReport::Problem::WholeFileDiffers: return EngineTexts::JoinedFileDiffers(report.checks.sidecar);
    case JoinReport::Problem::CrcDiffers: return EngineTexts::CrcDiffers(report.checks.sidecar);
    case JoinReport::Problem::NoRoom: return EngineTexts::NoRoomForJoin(report.target);
    case JoinReport::Problem::NameTaken: return EngineTexts::AppearedWhileJoining(report.target);
    case JoinReport::Problem::TooManyLost:
        return Recovery::TooManyLostText(report.lost, report.recoveryPieces);
    case JoinReport::Problem::RebuildFailed:
        return QStringLiteral(
            "The pieces could not be rebuilt from the recovery pieces (%1); nothing was written and "
            "the pieces are unchanged")
            .arg(report.piece);
    }
    return QString();
}

bool DeleteJoinedPieces(
    const JoinPlan& plan, const JoinReport& report, RemoveHow how, EngineObserver& observer)
{
    PieceSet joined = plan.pieces;
    joined.insert(joined.end(), plan.recoveryPieces.begin(), plan.recoveryPieces.end());
    return DeleteJoinedSet(
        joined, report.verified ? ChecksumFile::Remove : ChecksumFile::Keep, how, observer);
}

QString SplitProblemText(const SplitReport& report)
{
    switch (report.problem) {
    case SplitReport::Problem::None: return QString();
    case SplitReport::Problem::SourceChanged: return EngineTexts::SourceChangedWhileSplitting();
    case SplitReport::Problem::NameTaken: return EngineTexts::AppearedWhileSplitting(report.name);
    }
    return QString();
}

qint64 SplitProgressBytes(qint64 fileLength, int recovery)
{
    return recovery > 0 ? 2 * fileLength : fileLength;
}

int ProgressPercent(qint64 done, qint64 total)
{
    if (total <= 0)
        return 100;
    const double percent = std::round(100.0 * static_cast<double>(done) / static_cast<double>(total));
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

namespace {

// Progress inside a load is shown this often at most: four times a second at least
// whatever the buffer, without flooding the window.
constexpr qint64 kWithinLoadProgressMs = 200;

// One output file (a piece, or the joined file) being filled load by load. The loads
// are full buffers followed by one partial load; progress and the stop check follow
// every full load only, and a few times a second inside one.
class LoadLoop {
public:
    LoadLoop(ByteCopier& copier, EngineObserver& observer)
        : m_copier(copier)
        , m_observer(observer)
    {
        // Inside a load the observer sees the progress, and may stop it where it stands.
        m_clock.start();
        m_copier.SetPacer([this] {
            if (m_within && m_clock.elapsed() >= kWithinLoadProgressMs) {
                m_clock.restart();
                m_observer.ShowProgressWithinLoad(m_within(m_copier.MovedInCall()));
            }
            return !m_observer.StopWithinLoad();
        });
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
        // `percent` counts the bytes of the load under way as extra.
        m_within = [&percent](qint64 extra) { return percent(extra); };
        const bool done = RunLoads(in, inOffset, out, outOffset, count, buffer, stopped, advance, percent);
        m_within = nullptr;
        return done;
    }

private:
    template<typename Advance, typename Percent>
    bool RunLoads(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count, qint64 buffer,
        bool& stopped, Advance advance, Percent percent)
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
                m_observer.ShowProgress(percent(0));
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
    QElapsedTimer m_clock;
    std::function<int(qint64)> m_within; // the progress of the load under way
};

} // namespace

namespace {

// What a split needs to tell later whether its source was rewritten under it: a
// truncation followed by regrowth to the same length changes the change time.
struct SourceState {
    qint64 length = -1;
    qint64 changedNs = 0;
    qint64 modifiedNs = 0;
    friend bool operator==(const SourceState&, const SourceState&) = default;
};

SourceState StateOf(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return {};
    return {st.st_size, qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
        qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The checksums a split makes in the same pass: one worker hashes piece after piece,
// the other the whole file, each reading again (from the page cache) the bytes the
// copy has just moved.
class SplitHashing {
public:
    SplitHashing(int sourceFd, qint64 pieces)
        : m_fd(sourceFd)
        , m_pieceHex(static_cast<size_t>(pieces))
    {
        m_workers.emplace(2);
    }

    // After each load: hashes [at, at + bytes) of the source, once for the piece and
    // once for the whole file.
    void Add(qint64 at, qint64 bytes)
    {
        m_workers->Post(0, bytes, [this, at, bytes] { Hash(m_piece, at, bytes); });
        m_workers->Post(1, bytes, [this, at, bytes] { Hash(m_whole, at, bytes); });
        m_workers->WaitForRoom();
    }
    // After piece n (from 1) was read whole.
    void EndPiece(qint64 n)
    {
        m_workers->Post(0, 0, [this, n] { m_pieceHex[static_cast<size_t>(n - 1)] = m_piece.HexAndReset(); });
    }
    bool Unreadable() const { return m_unreadable; }

    // Waits for the last hash; the lines of the checksum file, or nothing when the
    // source could not be read again.
    std::optional<std::vector<ChecksumEntry>> Finish(const QString& piecesBase)
    {
        QByteArray wholeHex;
        m_workers->Post(1, 0, [&] { wholeHex = m_whole.HexAndReset(); });
        m_workers->Finish();
        if (m_unreadable)
            return std::nullopt;
        std::vector<ChecksumEntry> entries;
        for (size_t i = 0; i < m_pieceHex.size(); ++i)
            entries.push_back(
                {QFileInfo(PieceFilePath(piecesBase, qint64(i) + 1)).fileName(), m_pieceHex[i]});
        entries.push_back({QFileInfo(piecesBase).fileName(), wholeHex});
        return entries;
    }

private:
    void Hash(Sha256& sum, qint64 at, qint64 bytes)
    {
        if (!HashWorkers::ReadRange(
                m_fd, at, bytes, [&sum](const char* data, qint64 n) { sum.Add(data, n); }))
            m_unreadable = true;
    }

    int m_fd;
    Sha256 m_piece;
    Sha256 m_whole;
    std::vector<QByteArray> m_pieceHex;
    std::atomic<bool> m_unreadable {false};
    // Last, so that it ends (joining its threads) before anything its tasks use.
    std::optional<HashWorkers> m_workers;
};

// Writes the split's checksum file. A file the split did not make may stand at its
// name (the user's own `sha256sum NAME > NAME.sha256`): it is kept, and the pieces go
// without one. One that lists pieces of this name describes an older set that is
// gone, and is replaced.
bool WriteSplitChecksums(const QString& path, const QString& piecesBase,
    const std::vector<ChecksumEntry>& entries, SplitReport& report)
{
    const std::optional<FileIdentity> standing = ItemIdentity(path);
    if (!standing)
        return WriteWholeFile(path, ChecksumFileText(entries), 0644, PendingFile::Standing::MustBeFree);
    if (!ChecksumFileListsPieces(path, piecesBase)) {
        report.checksumFileKept = true;
        return true;
    }
    return WriteWholeFile(
        path, ChecksumFileText(entries), 0644, PendingFile::Standing::ReplaceExamined, *standing);
}

} // namespace

RunOutcome RunSplit(const SplitRequest& request, EngineObserver& observer)
{
    SplitReport scratch;
    SplitReport& report = request.report ? *request.report : scratch;
    report = SplitReport();
    if (request.pieceSize <= 0 || request.bufferSize <= 0)
        return RunOutcome::Failed;
    RawFile source = RawFile::OpenForReading(request.sourcePath);
    if (!source.IsOpen())
        return RunOutcome::Failed;
    // The source as it is now: a source that shrinks while it is split makes a read
    // come up short, and one that grows or is rewritten is caught at the end; either
    // fails the run instead of writing a set that is not the file.
    const SourceState before = StateOf(source.Descriptor());
    const qint64 length = before.length;
    if (length < 0)
        return RunOutcome::Failed;
    const qint64 count = PieceCount(length, request.pieceSize);
    const QString piecesBase = request.piecesBase.isEmpty() ? request.sourcePath : request.piecesBase;

    if (request.recovery < 0 || request.recovery > count)
        return RunOutcome::Failed;
    // Recovery pieces carry every piece's SHA-256, so they need the hashing too.
    std::optional<SplitHashing> hashing;
    if (request.checksums || request.recovery > 0)
        hashing.emplace(source.Descriptor(), count);
    // With recovery pieces the bar counts the second pass over the file too.
    const qint64 work = SplitProgressBytes(length, request.recovery);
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
                if (hashing)
                    hashing->Add(at, bytes);
                return !(hashing && hashing->Unreadable());
            },
            [&](qint64 extra) { return ProgressPercent(position + extra, work); });
        if (!copied || !piece.File().ExtendTo(position - pieceStart)) {
            // A source cut short under the copy or the hashing reads short: say so.
            if (StateOf(source.Descriptor()) != before)
                report.problem = SplitReport::Problem::SourceChanged;
            return RunOutcome::Failed;
        }
        if (stopped)
            break; // the piece was cut short: it never takes its name
        if (hashing)
            hashing->EndPiece(n);
        if (n == count && StateOf(source.Descriptor()) != before) {
            report.problem = SplitReport::Problem::SourceChanged;
            return RunOutcome::Failed;
        }
        observer.ShowProgress(ProgressPercent(position, work));
        if (!piece.Commit(PendingFile::Flush::No, PendingFile::Standing::MustBeFree)) {
            if (piece.NameTaken()) {
                report.problem = SplitReport::Problem::NameTaken;
                report.name = QFileInfo(path).fileName();
            }
            return RunOutcome::Failed;
        }
        if (request.written)
            request.written->push_back(StampOf(path));
        if (observer.StopRequested())
            stopped = true;
    }
    if (stopped)
        return RunOutcome::Stopped;
    if (hashing) {
        auto entries = hashing->Finish(piecesBase);
        if (entries && request.recovery > 0) {
            // A second pass over the source, window by window, from the page cache.
            std::vector<QByteArray> pieceHex;
            for (qint64 n = 0; n < count; ++n)
                pieceHex.push_back((*entries)[static_cast<size_t>(n)].hex);
            if (!Recovery::WriteRecoveryPieces(
                    source.Descriptor(), length, request.pieceSize, request.recovery, piecesBase, pieceHex,
                    *entries, request.written, [&] { return observer.StopRequested(); },
                    [&](qint64 done) { observer.ShowProgress(ProgressPercent(length + done, work)); }))
                return observer.StopRequested() ? RunOutcome::Stopped : RunOutcome::Failed;
        }
        // The hashes read the source again: it must not have changed meanwhile either.
        if (!entries || StateOf(source.Descriptor()) != before) {
            report.problem = SplitReport::Problem::SourceChanged;
            return RunOutcome::Failed;
        }
        if (request.checksums
            && !WriteSplitChecksums(ChecksumFilePath(piecesBase), piecesBase, *entries, report))
            return RunOutcome::Failed;
    }
    source.Close();
    return RunOutcome::Completed;
}

void DiscardSplitPieces(const PieceSet& written, EngineObserver& observer)
{
    DeletePiecesAfterJoin(written, RemoveHow::Permanently, observer);
}

namespace {

// The checksums a join works out in the same pass as its copy, each on a worker that
// reads the piece again through a descriptor of its own: two workers hash alternate
// pieces against their lines (pieces are independent), one more the whole file when
// only that is listed, one more the CRC-32 over all the bytes in order.
class JoinHashing {
public:
    explicit JoinHashing(const SetChecksums& checks)
        : m_checks(checks)
    {
        int next = 0;
        if (checks.ChecksPieces()) {
            m_pieceWorkers = 2;
            next = 2;
        }
        if (checks.ChecksWholeOnly())
            m_wholeWorker = next++;
        if (checks.crc)
            m_crcWorker = next++;
        if (next > 0)
            m_workers.emplace(next);
    }

    // Piece `index` of the set is about to be copied from `fd`.
    void BeginPiece(size_t index, int fd)
    {
        m_index = index;
        if (!m_workers)
            return;
        // The descriptor stays open until the last task reading it is done.
        m_fd = std::shared_ptr<int>(new int(::dup(fd)), [](int* held) {
            if (*held >= 0)
                ::close(*held);
            delete held;
        });
    }

    // After each load: [at, at + bytes) of the current piece.
    void Add(qint64 at, qint64 bytes)
    {
        if (!m_workers)
            return;
        if (m_pieceWorkers > 0) {
            Sha256& sum = m_pieceSums[m_index % 2];
            Post(
                static_cast<int>(m_index % 2), at, bytes, [&sum](const char* d, qint64 n) { sum.Add(d, n); });
        }
        if (m_wholeWorker >= 0)
            Post(m_wholeWorker, at, bytes, [this](const char* d, qint64 n) { m_whole.Add(d, n); });
        if (m_crcWorker >= 0)
            Post(m_crcWorker, at, bytes, [this](const char* d, qint64 n) { m_crc = Crc32(m_crc, d, n); });
        m_workers->WaitForRoom();
    }

    // The current piece was read whole: its hash is compared with its line. Never
    // called for a piece cut short by Stop or a failure, whose hash says nothing.
    void EndPiece()
    {
        if (m_pieceWorkers == 0)
            return;
        const size_t index = m_index;
        m_workers->Post(static_cast<int>(index % 2), 0, [this, index] {
            if (m_pieceSums[index % 2].HexAndReset() == m_checks.pieceHex[index])
                return;
            std::lock_guard<std::mutex> lock(m_damageMutex);
            if (m_firstDamaged < 0 || static_cast<qint64>(index) < m_firstDamaged)
                m_firstDamaged = static_cast<qint64>(index);
            m_allDamaged.push_back(index);
            m_damaged = true;
        });
    }

    // True once a piece read whole failed its check, or a piece could not be read again.
    bool Failed() const { return m_damaged || m_unreadable; }
    // True once a piece could not be read again.
    bool Unreadable() const { return m_unreadable; }

    // With recovery pieces a damaged piece is one more to rebuild, not the end: waits
    // for every task and gives the damaged pieces' indexes, ascending; nothing when a
    // piece could not be read again.
    std::optional<std::vector<size_t>> FinishAllowingDamage()
    {
        if (!m_workers)
            return std::vector<size_t>();
        m_workers->Finish();
        if (m_unreadable)
            return std::nullopt;
        std::lock_guard<std::mutex> lock(m_damageMutex);
        std::vector<size_t> damaged = m_allDamaged;
        std::sort(damaged.begin(), damaged.end());
        return damaged;
    }

    // Waits for every task; then fills in the report and says whether the joined
    // bytes are what the checksum files promise.
    bool Finish(const PieceSet& pieces, JoinReport& report)
    {
        if (!m_workers)
            return true;
        m_workers->Finish();
        if (m_unreadable)
            return false;
        if (DamagedPiece(pieces, report))
            return false;
        if (m_wholeWorker >= 0 && m_whole.HexAndReset() != m_checks.wholeHex) {
            report.problem = JoinReport::Problem::WholeFileDiffers;
            report.checks.sidecar = QFileInfo(ChecksumFilePath(PieceBase(pieces.front().path))).fileName();
            return false;
        }
        if (m_crcWorker >= 0 && m_crc != m_checks.crc->crc) {
            report.problem = JoinReport::Problem::CrcDiffers;
            report.checks.sidecar = QFileInfo(CrcFilePath(PieceBase(pieces.front().path))).fileName();
            return false;
        }
        report.verified = m_pieceWorkers > 0;
        report.wholeChecked = m_wholeWorker >= 0;
        report.crcChecked = m_crcWorker >= 0;
        return true;
    }

    // Fills in the first damaged piece found so far; false when none is.
    bool DamagedPiece(const PieceSet& pieces, JoinReport& report)
    {
        if (!m_damaged)
            return false;
        std::lock_guard<std::mutex> lock(m_damageMutex);
        report.problem = JoinReport::Problem::PieceDamaged;
        report.piece = QFileInfo(pieces[static_cast<size_t>(m_firstDamaged)].path).fileName();
        return true;
    }

    // Drops what is queued and waits for the workers; the run has failed.
    void Abandon() { m_workers.reset(); }

private:
    template<typename Sink> void Post(int worker, qint64 at, qint64 bytes, Sink sink)
    {
        m_workers->Post(worker, bytes, [this, fd = m_fd, at, bytes, sink] {
            if (!HashWorkers::ReadRange(*fd, at, bytes, sink))
                m_unreadable = true;
        });
    }

    const SetChecksums& m_checks;
    int m_pieceWorkers = 0;
    int m_wholeWorker = -1;
    int m_crcWorker = -1;
    size_t m_index = 0;
    std::shared_ptr<int> m_fd;
    Sha256 m_pieceSums[2];
    Sha256 m_whole;
    quint32 m_crc = 0;
    std::mutex m_damageMutex;
    qint64 m_firstDamaged = -1;
    std::vector<size_t> m_allDamaged;
    std::atomic<bool> m_damaged {false};
    std::atomic<bool> m_unreadable {false};
    // Last, so that it ends (joining its threads) before anything its tasks use.
    std::optional<HashWorkers> m_workers;
};

bool NoRoom(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

} // namespace

namespace {

// A set with recovery pieces, as the join sees it: each data piece's number and
// expected SHA-256 (the trailer's; they match NAME.sha256's, which vouched for the
// trailer), and where its bytes go in the joined file.
struct JoinWithRecovery {
    Recovery::SetWithRecovery set;
    std::vector<int> numbers; // per piece of the joined set
};

QStringList PieceNames(const QString& base, const std::vector<int>& numbers)
{
    QStringList names;
    for (const int n : numbers)
        names << QFileInfo(PieceFilePath(base, n)).fileName();
    return names;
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
    const QString targetPath = request.targetPath.isEmpty() ? base : request.targetPath;
    report.target = QFileInfo(targetPath).fileName();
    // Recovery pieces beside the set make a missing or damaged piece one to rebuild.
    std::optional<JoinWithRecovery> withRecovery;
    if (request.verify) {
        if (auto set = Recovery::TakeSetWithRecovery(base)) {
            withRecovery.emplace();
            withRecovery->set = std::move(*set);
        }
    }
    PieceSet pieces;
    if (request.pieces)
        pieces = *request.pieces;
    else
        pieces = withRecovery ? withRecovery->set.present : TakePieceSet(request.firstPiece);
    if (pieces.empty() && !withRecovery)
        return RunOutcome::Failed;
    if (std::any_of(pieces.begin(), pieces.end(), [](const PieceStamp& piece) { return piece.size < 0; }))
        return RunOutcome::Failed; // a folder or special file in the set
    qint64 total = PieceSetLength(pieces);
    std::vector<int> lost;
    QByteArray wholeHex; // with recovery pieces, checked once the file is put together
    if (request.verify) {
        report.checks = ReadSetChecksums(base, pieces);
        if (withRecovery) {
            // The pieces there, by number; the others are lost, and the trailer gives
            // every piece's SHA-256 and place.
            const Recovery::Trailer& set = withRecovery->set.recovery.set;
            const QByteArray baseName = QFile::encodeName(QFileInfo(base).fileName());
            std::vector<bool> there(static_cast<size_t>(set.k) + 1, false);
            report.checks.pieceHex.clear();
            for (const PieceStamp& piece : pieces) {
                const qint64 n = PieceNumberOf(QFile::encodeName(QFileInfo(piece.path).fileName()), baseName);
                if (n < 1 || n > set.k)
                    return RunOutcome::Failed;
                there[static_cast<size_t>(n)] = true;
                withRecovery->numbers.push_back(static_cast<int>(n));
                report.checks.pieceHex.push_back(set.pieceHex[static_cast<size_t>(n - 1)]);
            }
            for (int n = 1; n <= set.k; ++n) {
                if (!there[static_cast<size_t>(n)])
                    lost.push_back(n);
            }
            // Only the checksum file's own faults stop the join; its missing pieces
            // are the ones to rebuild, and its CRC-32 says nothing of bytes put back
            // out of order.
            if (report.checks.problem == SetChecksums::Problem::ListedPieceMissing
                || report.checks.problem == SetChecksums::Problem::PieceNotListed
                || report.checks.problem == SetChecksums::Problem::CrcSizeDiffers)
                report.checks.problem = SetChecksums::Problem::None;
            wholeHex = report.checks.wholeHex;
            report.checks.wholeHex.clear();
            report.checks.crc.reset();
            total = set.fileLength;
            Recovery::NotePieceBeyondSet(base, withRecovery->set.recovery, report.checks);
        }
        if (report.checks.problem != SetChecksums::Problem::None) {
            report.problem = JoinReport::Problem::Checksums;
            report.piece = report.checks.piece;
            return RunOutcome::Failed;
        }
        if (withRecovery && lost.size() > withRecovery->set.recovery.usable.size()) {
            report.problem = JoinReport::Problem::TooManyLost;
            report.lost = PieceNames(base, lost);
            report.recoveryPieces = static_cast<int>(withRecovery->set.recovery.usable.size());
            return RunOutcome::Failed;
        }
    }

    // A folder or a special file where the joined file goes is never replaced: fail
    // before copying rather than after.
    const ItemKind target = ExamineItem(targetPath);
    if (target == ItemKind::Folder || target == ItemKind::Other)
        return RunOutcome::Failed;
    PendingFile joined = PendingFile::Create(targetPath);
    if (!joined.IsOpen())
        return RunOutcome::Failed;

    JoinHashing hashing(report.checks);
    ByteCopier copier(request.bufferSize);
    LoadLoop loop(copier, observer);
    qint64 written = 0;
    qint64 copied = 0; // bytes copied so far, for the progress
    bool stopped = false;
    for (size_t index = 0; index < pieces.size() && !stopped; ++index) {
        const PieceStamp& stamp = pieces[index];
        RawFile piece = RawFile::OpenForReading(stamp.path);
        if (!piece.IsOpen())
            return RunOutcome::Failed;
        // The very file the set was taken with, unchanged since.
        if (piece.Identity() != stamp.identity || !StillSame(stamp))
            return RunOutcome::Failed;
        // With recovery pieces each piece goes to its own place: the lost ones are
        // put in later.
        if (withRecovery) {
            const Recovery::Trailer& set = withRecovery->set.recovery.set;
            const int n = withRecovery->numbers[index];
            written = qint64(n - 1) * set.pieceSize;
            if (stamp.size > Recovery::DataPieceLength(set.fileLength, set.pieceSize, n)) {
                // Longer than its place: damaged; only its place is copied, and its
                // hash tells.
                report.checks.pieceHex[index] = QByteArray(64, '-');
            }
        }
        const qint64 bytes = withRecovery ? std::min(stamp.size,
                                 Recovery::DataPieceLength(withRecovery->set.recovery.set.fileLength,
                                     withRecovery->set.recovery.set.pieceSize, withRecovery->numbers[index]))
                                          : stamp.size;
        hashing.BeginPiece(index, piece.Descriptor());
        const bool done = loop.Run(
            piece.Descriptor(), 0, joined.File().Descriptor(), written, bytes, request.bufferSize, stopped,
            [&](qint64 at, qint64 count) {
                written += count;
                copied += count;
                hashing.Add(at, count);
                return withRecovery ? !hashing.Unreadable() : !hashing.Failed();
            },
            [&](qint64 extra) { return ProgressPercent(copied + extra, total); });
        if (!done) {
            // A damaged piece found meanwhile is the reason; otherwise the copy's own.
            if ((withRecovery || !hashing.DamagedPiece(pieces, report)) && NoRoom(copier.LastError()))
                report.problem = JoinReport::Problem::NoRoom;
            return RunOutcome::Failed;
        }
        if (stopped)
            break; // the piece was cut short: its hash says nothing
        hashing.EndPiece();
        piece.Close();
        observer.ShowProgress(ProgressPercent(copied, total));
        if (!withRecovery && hashing.DamagedPiece(pieces, report))
            return RunOutcome::Failed;
        if (observer.StopRequested())
            stopped = true;
    }
    if (stopped) {
        hashing.Abandon();
        return RunOutcome::Stopped; // the pending file goes; an older file stays as it was
    }
    if (withRecovery) {
        const auto damaged = hashing.FinishAllowingDamage();
        if (!damaged)
            return RunOutcome::Failed;
        for (const size_t index : *damaged)
            lost.push_back(withRecovery->numbers[index]);
        std::sort(lost.begin(), lost.end());
        const Recovery::Available& recovery = withRecovery->set.recovery;
        if (lost.size() > recovery.usable.size()) {
            report.problem = JoinReport::Problem::TooManyLost;
            report.lost = PieceNames(base, lost);
            report.recoveryPieces = static_cast<int>(recovery.usable.size());
            return RunOutcome::Failed;
        }
        if (!lost.empty()) {
            const int fd = joined.File().Descriptor();
            QString why;
            const bool rebuilt = Recovery::Rebuild(
                base, recovery, lost,
                [&](int n, qint64 offset, const std::uint8_t* data, qint64 length) {
                    return WriteAllAt(fd, qint64(n - 1) * recovery.set.pieceSize + offset, data, length);
                },
                [&] { return observer.StopRequested(); }, why);
            if (!rebuilt) {
                if (observer.StopRequested())
                    return RunOutcome::Stopped;
                report.problem = JoinReport::Problem::RebuildFailed;
                report.piece = why;
                return RunOutcome::Failed;
            }
            report.rebuilt = PieceNames(base, lost);
        }
        const qint64 after = recovery.set.k + 1;
        if (ItemExists(PieceFilePath(base, after)) || !joined.File().ExtendTo(recovery.set.fileLength))
            return RunOutcome::Failed;
        // The checksum file's whole-file line still has its say: the file put together
        // is read back once and must match it.
        if (!wholeHex.isEmpty()) {
            Sha256 whole;
            if (!HashWorkers::ReadRange(joined.File().Descriptor(), 0, recovery.set.fileLength,
                    [&whole](const char* data, qint64 n) { whole.Add(data, n); })
                || whole.HexAndReset() != wholeHex) {
                report.problem = JoinReport::Problem::WholeFileDiffers;
                report.checks.sidecar = QFileInfo(ChecksumFilePath(base)).fileName();
                report.rebuilt.clear();
                return RunOutcome::Failed;
            }
            report.wholeChecked = true;
        }
        // Every piece matched its line in the recovery pieces, which agree with the
        // checksum file's.
        report.verified = true;
        written = total;
    } else {
        if (!hashing.Finish(pieces, report))
            return RunOutcome::Failed;
        // A piece that arrived after the last one while the join ran means the set was
        // not complete when it was taken: the result would lack its bytes.
        if (written != total || ItemExists(PieceFilePath(base, static_cast<qint64>(pieces.size()) + 1)))
            return RunOutcome::Failed;
    }
    if (!joined.File().ExtendTo(written)) {
        if (NoRoom(errno))
            report.problem = JoinReport::Problem::NoRoom;
        return RunOutcome::Failed;
    }
    const auto flush = request.syncBeforeClose ? PendingFile::Flush::Yes : PendingFile::Flush::No;
    const bool committed = request.replacing
        ? joined.Commit(flush, PendingFile::Standing::ReplaceExamined, *request.replacing)
        : joined.Commit(flush, PendingFile::Standing::MustBeFree);
    if (!committed) {
        if (joined.NameTaken())
            report.problem = JoinReport::Problem::NameTaken;
        report.verified = report.wholeChecked = report.crcChecked = false;
        report.rebuilt.clear();
        return RunOutcome::Failed;
    }
    return RunOutcome::Completed;
}
