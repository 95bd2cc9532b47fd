#include "engine/splitting/split_run.h"

#include "engine/splitting/parked_pieces.h"

#include "engine/files/memory_budget.h"
#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/files/target_disk.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/engine_texts.h"
#include "engine/recovery/recovery_code.h"
#include "engine/recovery/recovery_map.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/work/engine_observer.h"
#include "engine/work/hash_workers.h"
#include "engine/work/load_loop.h"
#include "text/run_texts.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

QString SplitProblemText(const SplitReport& report)
{
    switch (report.problem) {
    case SplitReport::Problem::None: {
        // The window's sentence, and below it why, when the cause is one to act on.
        const QString cause = EngineTexts::WriteFailureCause(report.error);
        return cause.isEmpty() ? QString() : RunTexts::SplitFailed() + QLatin1Char('\n') + cause;
    }
    case SplitReport::Problem::SourceChanged: return EngineTexts::SourceChangedWhileSplitting();
    case SplitReport::Problem::NameTaken: return EngineTexts::AppearedWhileSplitting(report.name);
    case SplitReport::Problem::SetChanged: return EngineTexts::ChangedWhileSplitting(report.name);
    }
    return QString();
}

namespace {

// The bytes of the recovery pieces' payloads, all of them together.
qint64 RecoveryPayloads(qint64 fileLength, qint64 pieceSize, int recovery)
{
    const qint64 pieces = PieceCount(fileLength, pieceSize);
    if (recovery < 1 || recovery > pieces || pieceSize <= 0)
        return 0;
    return recovery * Recovery::Code(static_cast<int>(pieces), recovery).PayloadLength(pieceSize);
}

} // namespace

int RecoveryForOneMedium(qint64 fileLength, qint64 pieceSize, const QString& folder)
{
    const qint64 k = PieceCount(fileLength, pieceSize);
    const qint64 free = FreeBytes(folder);
    if (free < 0)
        return 1;
    // A recovery piece is a little longer than a piece: the disk is counted in those.
    const qint64 perFile
        = std::max(pieceSize, Recovery::PieceBytes(k, 1, pieceSize)) + MediaFill::kRoomPerFile;
    const qint64 fitting = (free - MediaFill::RoomForLists(static_cast<int>(2 * k))) / perFile;
    return static_cast<int>(std::clamp<qint64>(fitting, 1, k));
}

bool RecoveryInOnePass(qint64 fileLength, qint64 pieceSize, int recovery)
{
    // A file the page cache keeps is read again from memory, on two threads, for
    // less than the payloads held in memory cost (bench/run: RESULT_RECOVERY's m4
    // went from 1.8 to 2.9 with them in memory for a 512 MiB file).
    const qint64 payloads = RecoveryPayloads(fileLength, pieceSize, recovery);
    return payloads > 0 && payloads <= MemoryBudget() && fileLength > CacheRoom();
}

qint64 SplitProgressBytes(qint64 fileLength, qint64 pieceSize, int recovery)
{
    return SplitProgressPasses(fileLength, pieceSize, recovery).back();
}

std::vector<qint64> SplitProgressPasses(qint64 fileLength, qint64 pieceSize, int recovery)
{
    if (recovery <= 0)
        return {fileLength};
    if (RecoveryInOnePass(fileLength, pieceSize, recovery))
        return {fileLength, fileLength + RecoveryPayloads(fileLength, pieceSize, recovery)};
    return {fileLength, 2 * fileLength};
}

void NoteWritten(PieceSet* written, const QString& piecesBase, bool kept)
{
    if (written && !kept)
        written->push_back(StampOf(SetFiles(piecesBase).Checksums()));
}

bool WriteSplitChecksumFile(const QString& piecesBase, const std::vector<ChecksumEntry>& entries, bool& kept)
{
    const QString path = SetFiles(piecesBase).Checksums();
    const int mode = ModeOf(PieceFilePath(piecesBase, 1)).value_or(0644) & 0777;
    const std::optional<FileIdentity> standing = ItemIdentity(path);
    if (!standing)
        return WriteWholeFile(path, ChecksumFileText(entries), mode, PendingFile::Standing::MustBeFree);
    if (!ChecksumFileListsPieces(path, piecesBase)) {
        kept = true;
        return true;
    }
    return WriteWholeFile(
        path, ChecksumFileText(entries), mode, PendingFile::Standing::ReplaceExamined, *standing);
}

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
// copy has just moved. With recovery pieces made in memory a third feeds the same
// bytes to their payloads.
class SplitHashing {
public:
    SplitHashing(int sourceFd, qint64 pieceSize, qint64 pieces, Recovery::MapInMemory* parity)
        : m_fd(sourceFd)
        , m_pieceSize(pieceSize)
        , m_pieceHex(static_cast<size_t>(pieces))
        , m_parity(parity)
    {
        // The payloads in memory leave the page cache less room.
        m_workers.emplace(
            parity ? 3 : 2, parity ? HashWorkers::kMaxAheadWithLittleCache : HashWorkers::kMaxAhead);
    }

    // After each load: hashes [at, at + bytes) of the source, once for the piece and
    // once for the whole file (a load never spans two pieces).
    void Add(qint64 at, qint64 bytes)
    {
        m_workers->Post(0, bytes, [this, at, bytes] { Hash(m_piece, at, bytes); });
        // A piece written again whole on the next disk is in the whole file's sums
        // already up to where the full disk cut it.
        const qint64 from = std::max(at, m_wholeTo);
        const qint64 end = at + bytes;
        m_wholeTo = std::max(m_wholeTo, end);
        if (from < end)
            PostWhole(from, end - from);
        m_workers->WaitForRoom();
    }
    // The piece under way is copied again from its start.
    void RestartPiece()
    {
        m_workers->Post(0, 0, [this] { m_piece.HexAndReset(); });
    }
    // Waits until every piece copied so far is hashed.
    void Wait() { m_workers->Finish(); }
    // Piece n's SHA-256, once it was hashed.
    const QByteArray& PieceHex(qint64 n) const { return m_pieceHex[static_cast<size_t>(n - 1)]; }

    // After piece n (from 1) was read whole.
    void EndPiece(qint64 n)
    {
        m_workers->Post(0, 0, [this, n] { m_pieceHex[static_cast<size_t>(n - 1)] = m_piece.HexAndReset(); });
        if (m_parity)
            m_workers->Post(2, 0, [this, n] { m_parity->EndSource(static_cast<int>(n - 1)); });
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
    // The whole file's sums, and the recovery payloads made in memory, take
    // [at, at + bytes) of the source: each byte once.
    void PostWhole(qint64 at, qint64 bytes)
    {
        m_workers->Post(1, bytes, [this, at, bytes] { Hash(m_whole, at, bytes); });
        if (m_parity) {
            const int s = static_cast<int>(at / m_pieceSize);
            m_workers->Post(2, bytes, [this, s, at, bytes] {
                const auto feed = [this, s](const char* data, qint64 n) {
                    m_parity->Feed(s, reinterpret_cast<const std::uint8_t*>(data), n);
                };
                if (!ReadRange(m_fd, at, bytes, feed))
                    m_unreadable = true;
            });
        }
    }

    void Hash(Sha256& sum, qint64 at, qint64 bytes)
    {
        if (!ReadRange(m_fd, at, bytes, [&sum](const char* data, qint64 n) { sum.Add(data, n); }))
            m_unreadable = true;
    }

    int m_fd;
    qint64 m_pieceSize;
    qint64 m_wholeTo = 0; // the source's bytes posted to the whole file's sums
    Sha256 m_piece;
    Sha256 m_whole;
    std::vector<QByteArray> m_pieceHex;
    Recovery::MapInMemory* m_parity;
    std::atomic<bool> m_unreadable {false};
    // Last, so that it ends (joining its threads) before anything its tasks use.
    std::optional<HashWorkers> m_workers;
};

} // namespace

namespace {

// A split in its steps: the copy of the pieces (hashed as they go), the check that the
// source did not change under it, the pass that makes the recovery pieces, and the
// checksum file.
class SplitRun {
public:
    SplitRun(const SplitRequest& request, RawFile& source, SourceState before, EngineObserver& observer,
        SplitReport& report)
        : m_request(request)
        , m_source(source)
        , m_before(before)
        , m_count(PieceCount(before.length, request.pieceSize))
        , m_base(request.piecesBase.isEmpty() ? request.sourcePath : request.piecesBase)
        // With recovery pieces the bar counts their making too.
        , m_work(SplitProgressBytes(before.length, request.pieceSize, request.recovery))
        , m_copier(request.bufferSize)
        , m_loop(m_copier, observer)
        , m_observer(observer)
        , m_report(report)
        , m_pieceMode(ModeUnderUmask(ModeOf(request.sourcePath).value_or(0666)))
    {
        m_parked.emplace(m_base);
        if (request.nextMedium) {
            const int k = static_cast<int>(m_count);
            m_media.emplace(
                MediaFill::Set {.name = QFileInfo(m_base).fileName(),
                    .length = before.length,
                    .pieceSize = request.pieceSize,
                    .pieces = k,
                    .recovery = request.recovery,
                    .recoveryBytes
                    = request.recovery > 0 ? Recovery::PieceBytes(k, request.recovery, request.pieceSize) : 0,
                    .atMost = request.atMostPerMedium},
                QFileInfo(m_base).absolutePath(), request.nextMedium);
        }
        // Their payloads come from this one read of the source when they fit in memory.
        if (RecoveryInOnePass(before.length, request.pieceSize, request.recovery)) {
            const Recovery::Code code(static_cast<int>(m_count), request.recovery);
            m_parity = Recovery::MapInMemory::Make(code.Encoder(), code.PayloadLength(request.pieceSize));
        }
        // Recovery pieces carry every piece's SHA-256, so they need the hashing too.
        if (request.checksums || request.recovery > 0)
            m_hashing = std::make_unique<SplitHashing>(
                source.Descriptor(), request.pieceSize, m_count, m_parity.get());
    }

    qint64 Count() const { return m_count; }

    // Step 1: every piece, in order, each kept hidden once complete. Onto several
    // disks, each piece goes to the disk written now when it fits there; a disk that
    // fills under a piece drops it, and it is written whole on the next.
    RunOutcome CopyPieces()
    {
        for (qint64 n = 1; n <= m_count; ++n) {
            RunOutcome outcome = RoomFor(std::min(m_request.pieceSize, m_before.length - m_position));
            if (outcome == RunOutcome::Completed)
                outcome = CopyPiece(n);
            if (outcome == RunOutcome::Failed && m_fullUnderPiece) {
                m_fullUnderPiece = false;
                outcome = NextMedium(MediumWanted::Full);
                if (outcome == RunOutcome::Completed) {
                    --n;
                    continue;
                }
            }
            if (outcome != RunOutcome::Completed)
                return outcome;
        }
        return RunOutcome::Completed;
    }

    // Step 2: the hashes, and a source that was not rewritten meanwhile (the hashes
    // read it again). Nothing to do without them.
    RunOutcome FinishHashes()
    {
        if (m_hashing)
            m_entries = m_hashing->Finish(m_base);
        if ((m_hashing && !m_entries) || !SourceUnchanged()) {
            m_report.problem = SplitReport::Problem::SourceChanged;
            return RunOutcome::Failed;
        }
        return RunOutcome::Completed;
    }

    // Step 3: the pieces take their names, all of them (ParkedPieces): once they are
    // all complete and the source held still, they are a whole set, with or without
    // what follows.
    RunOutcome NamePieces()
    {
        QString name;
        m_namedHere = true;
        return Ended(m_parked->Name(m_request.written, name), name);
    }

    // Step 4: the recovery pieces, written out from memory, or made by a second pass
    // over the source, window by window. Onto several disks, as many as fit on the
    // disk written now, and the rest on the next (a pass over the source each).
    RunOutcome MakeRecoveryPieces()
    {
        std::vector<int> left;
        for (int r = 1; r <= m_request.recovery; ++r)
            left.push_back(r);
        while (!left.empty()) {
            const int fitting = m_media ? m_media->RecoveryFitting(int(left.size())) : int(left.size());
            if (fitting == 0) {
                const RunOutcome outcome = NextMedium(MediumWanted::Full);
                if (outcome != RunOutcome::Completed)
                    return outcome;
                continue;
            }
            std::vector<int> numbers(left.begin(), left.begin() + fitting);
            const RunOutcome outcome = WriteRecoveryPieces(numbers);
            if (outcome != RunOutcome::Completed)
                return outcome;
            left.erase(left.begin(), left.begin() + fitting);
        }
        m_parity.reset();
        return RunOutcome::Completed;
    }

    // Step 5: the checksum file, when asked for.
    RunOutcome WriteChecksumFile()
    {
        if (!m_request.checksums || (m_media && m_media->FilesHere() == 0))
            return RunOutcome::Completed;
        if (WriteSplitChecksumFile(m_base, *m_entries, m_report.checksumFileKept)) {
            NoteWritten(m_request.written, m_base, m_report.checksumFileKept);
            return RunOutcome::Completed;
        }
        NoteError(errno);
        return RunOutcome::Failed;
    }

    // Step 6: the set is claimed as a whole: every piece still stands as it was named.
    RunOutcome ClaimSet()
    {
        QString name;
        return Ended(m_parked->StillStanding(name), name);
    }

    // Step 7, onto several disks: the last is finished as the others were.
    RunOutcome FinishLastMedium()
    {
        if (!m_media || m_media->FilesHere() == 0)
            return RunOutcome::Completed;
        if (!m_media->Finish()) {
            NoteError(errno);
            return RunOutcome::Failed;
        }
        m_report.media = m_media->Filled();
        return RunOutcome::Completed;
    }

private:
    bool SourceUnchanged() const { return StateOf(m_source.Descriptor()) == m_before; }

    RunOutcome SourceChanged()
    {
        m_report.problem = SplitReport::Problem::SourceChanged;
        return RunOutcome::Failed;
    }

    // Onto several disks: until a file of `bytes` fits on the disk written now, the
    // next is asked for.
    RunOutcome RoomFor(qint64 bytes)
    {
        while (m_media && !m_media->Fits(bytes)) {
            const RunOutcome outcome = NextMedium(MediumWanted::Full);
            if (outcome != RunOutcome::Completed)
                return outcome;
        }
        return RunOutcome::Completed;
    }

    // The disk written now is finished when it holds files of the set (then the next
    // one is simply the next), and another is asked for: `reason` when it holds none.
    RunOutcome NextMedium(MediumWanted reason)
    {
        if (m_media->FilesHere() > 0) {
            const RunOutcome finished = FinishMedium();
            if (finished != RunOutcome::Completed)
                return finished;
            reason = MediumWanted::Next;
        }
        m_report.media = m_media->Filled();
        if (!m_media->Ask(reason))
            return RunOutcome::Stopped;
        m_base = m_media->Base();
        m_parked.reset();
        m_parked.emplace(m_base, m_position / m_request.pieceSize + 1);
        m_namedHere = false;
        return RunOutcome::Completed;
    }

    // A disk the set goes on from: its pieces named, its checksum lines (its own
    // files'), its medium file, all of it on the device. What it holds then stays
    // whatever becomes of the run: a complete part of the set, checkable.
    RunOutcome FinishMedium()
    {
        // The pieces' bytes go out to the disk while the hashing catches up with the
        // copy; what is written after them is little.
        if (!m_media->Flush()) {
            NoteError(errno);
            return RunOutcome::Failed;
        }
        if (m_hashing) {
            m_hashing->Wait();
            if (m_hashing->Unreadable())
                return SourceChanged();
        }
        if (!SourceUnchanged())
            return SourceChanged();
        QString name;
        if (!m_namedHere) {
            const RunOutcome named = Ended(m_parked->Name(m_request.written, name), name);
            if (named != RunOutcome::Completed)
                return named;
        }
        if (m_request.checksums && m_hashing) {
            std::vector<ChecksumEntry> entries;
            for (const int n : m_media->PiecesHere())
                entries.push_back({QFileInfo(PieceFilePath(m_base, n)).fileName(), m_hashing->PieceHex(n)});
            for (const int r : m_media->RecoveryHere()) {
                const QString recovery = QFileInfo(SetFiles(m_base).RecoveryPiece(r)).fileName();
                for (const ChecksumEntry& entry : m_entries.value_or(std::vector<ChecksumEntry> {})) {
                    if (entry.name == recovery)
                        entries.push_back(entry);
                }
            }
            bool kept = false;
            if (!WriteSplitChecksumFile(m_base, entries, kept)) {
                NoteError(errno);
                return RunOutcome::Failed;
            }
        }
        if (!m_media->Finish()) {
            NoteError(errno);
            return RunOutcome::Failed;
        }
        m_parked.reset(); // nothing on it stays open
        if (m_request.written)
            m_request.written->clear();
        return RunOutcome::Completed;
    }

    // Recovery pieces `numbers` beside the pieces' base written now.
    RunOutcome WriteRecoveryPieces(const std::vector<int>& numbers)
    {
        std::vector<QByteArray> pieceHex;
        for (qint64 n = 0; n < m_count; ++n)
            pieceHex.push_back((*m_entries)[static_cast<size_t>(n)].hex);
        const qint64 length = m_before.length;
        const Recovery::StopChecks stop {.inTurn = [this] { return m_observer.StopRequested(); },
            .anyTime = [this] { return m_observer.StopWithinLoad(); }};
        const auto progress
            = [&](qint64 done) { m_observer.ShowProgress(ProgressPercent(length + done, m_work)); };
        const Recovery::RecoveryWrite out {.fileLength = length,
            .pieceSize = m_request.pieceSize,
            .m = m_request.recovery,
            .numbers = m_media ? numbers : std::vector<int> {},
            .base = m_base,
            .pieceHex = &pieceHex,
            .entries = &*m_entries,
            .written = m_request.written,
            .mode = m_pieceMode};
        const bool made = m_parity
            ? Recovery::WriteRecoveryPiecesFromMemory(*m_parity, out, stop, progress)
            : Recovery::WriteRecoveryPieces(m_source.Descriptor(), out, stop, progress);
        if (!made)
            return m_observer.StopRequested() ? RunOutcome::Stopped : RunOutcome::Failed;
        if (m_media) {
            for (const int r : numbers)
                m_media->HoldRecovery(r);
        }
        // It read the source once more.
        return SourceUnchanged() ? RunOutcome::Completed : SourceChanged();
    }

    RunOutcome Ended(ParkedPieces::Naming naming, const QString& name)
    {
        switch (naming) {
        case ParkedPieces::Naming::Named: return RunOutcome::Completed;
        case ParkedPieces::Naming::NameTaken: m_report.problem = SplitReport::Problem::NameTaken; break;
        case ParkedPieces::Naming::Gone: m_report.problem = SplitReport::Problem::SetChanged; break;
        case ParkedPieces::Naming::Failed: NoteError(errno); break;
        }
        m_report.name = name;
        return RunOutcome::Failed;
    }
    // The first failure's cause is the one said.
    void NoteError(int error)
    {
        if (m_report.error == 0)
            m_report.error = error;
    }

    RunOutcome CopyPiece(qint64 n)
    {
        const QString path = PieceFilePath(m_base, n);
        PendingFile piece = PendingFile::Create(path);
        if (!piece.IsOpen()) {
            NoteError(errno);
            return RunOutcome::Failed;
        }
        // A private file's pieces are private too (and so, after them, the files
        // written beside them).
        SetModeBestEffort(piece.File().Descriptor(), m_pieceMode);
        const qint64 pieceStart = m_position;
        const qint64 pieceBytes = std::min(m_request.pieceSize, m_before.length - pieceStart);
        bool stopped = false;
        const bool copied = m_loop.Run(
            m_source.Descriptor(), pieceStart, piece.File().Descriptor(), 0, pieceBytes, m_request.bufferSize,
            stopped,
            [&](qint64 at, qint64 bytes) {
                m_position += bytes;
                if (m_hashing)
                    m_hashing->Add(at, bytes);
                return !(m_hashing && m_hashing->Unreadable());
            },
            [&](qint64 extra) { return ProgressPercent(m_position + extra, m_work); });
        if (!copied || !piece.File().ExtendTo(m_position - pieceStart)) {
            const int error = copied ? errno : m_copier.LastError();
            if (m_media && IsDiskFull(error)) {
                // The disk filled under it: it goes (unnamed), to be written whole on the next.
                m_position = pieceStart;
                if (m_hashing)
                    m_hashing->RestartPiece();
                m_fullUnderPiece = true;
                return RunOutcome::Failed;
            }
            // A source cut short under the copy or the hashing reads short: say so.
            if (!SourceUnchanged())
                m_report.problem = SplitReport::Problem::SourceChanged;
            NoteError(WriteError(copied ? errno : m_copier.LastError(), m_position - pieceStart));
            return RunOutcome::Failed;
        }
        if (stopped)
            return RunOutcome::Stopped; // the piece was cut short: it never takes its name
        if (m_hashing)
            m_hashing->EndPiece(n);
        if (n == m_count && !SourceUnchanged()) {
            m_report.problem = SplitReport::Problem::SourceChanged;
            return RunOutcome::Failed;
        }
        m_observer.ShowProgress(ProgressPercent(m_position, m_work));
        if (m_media) {
            // Its writing out starts now, while the next piece is copied: the disk is
            // flushed before it may be taken out, and that should not start from zero.
            ::sync_file_range(piece.File().Descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
            m_media->HoldPiece(static_cast<int>(n));
        }
        // It waits, hidden, for the others: the set takes its names at the end.
        if (!m_parked->Park(std::move(piece))) {
            NoteError(errno);
            return RunOutcome::Failed;
        }
        return m_observer.StopRequested() ? RunOutcome::Stopped : RunOutcome::Completed;
    }

    const SplitRequest& m_request;
    RawFile& m_source;
    const SourceState m_before;
    const qint64 m_count;
    QString m_base; // onto several disks, on the disk written now
    const qint64 m_work;
    ByteCopier m_copier;
    LoadLoop m_loop;
    EngineObserver& m_observer;
    SplitReport& m_report;
    // The source's permission bits, under the umask.
    int m_pieceMode;
    qint64 m_position = 0;
    std::optional<ParkedPieces> m_parked; // the pieces written, until the set takes its names
    bool m_namedHere = false; // the parked pieces have taken their names
    std::optional<MediaFill> m_media; // onto several disks
    bool m_fullUnderPiece = false; // the disk written now filled under the piece
    std::optional<std::vector<ChecksumEntry>> m_entries;
    std::unique_ptr<Recovery::MapInMemory> m_parity; // the recovery payloads under way
    // Last, so that its workers end before the rest goes.
    std::unique_ptr<SplitHashing> m_hashing;
};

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
    if (before.length < 0)
        return RunOutcome::Failed;
    SplitRun run(request, source, before, observer, report);
    if (request.recovery < 0 || request.recovery > run.Count() || request.atMostPerMedium < 0)
        return RunOutcome::Failed;
    for (const auto step :
        {&SplitRun::CopyPieces, &SplitRun::FinishHashes, &SplitRun::NamePieces, &SplitRun::MakeRecoveryPieces,
            &SplitRun::WriteChecksumFile, &SplitRun::ClaimSet, &SplitRun::FinishLastMedium}) {
        const RunOutcome outcome = (run.*step)();
        if (outcome != RunOutcome::Completed)
            return outcome;
    }
    return RunOutcome::Completed;
}
