#include "engine/runs/join_run.h"

#include "engine/files/memory_budget.h"
#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/engine_texts.h"
#include "engine/runs/engine_observer.h"
#include "engine/runs/hash_workers.h"
#include "engine/runs/load_loop.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <cerrno>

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
        return EngineTexts::TooManyLost(report.lost, report.recoveryPieces);
    case JoinReport::Problem::RebuildFailed:
        return EngineTexts::NotRebuilt(report.piece, EngineTexts::Joined::Yes);
    case JoinReport::Problem::ReaderGone: return QString(); // said by no one, as cat says nothing
    case JoinReport::Problem::PieceChanged: return EngineTexts::PieceChangedWhileSent(report.piece);
    }
    return QString();
}

LostOnDisk RebuiltPiecesOnDisk(const JoinReport& report, const QString& firstPiece)
{
    const QDir folder = QFileInfo(firstPiece).dir();
    LostOnDisk lost;
    for (const QString& name : report.rebuilt)
        (ItemExists(folder.filePath(name)) ? lost.damaged : lost.missing).append(name);
    return lost;
}

QString JoinCheckWords(const JoinReport& report, EngineTexts::Form form)
{
    if (report.verified && report.rebuilt.isEmpty())
        return EngineTexts::AllPiecesMatch(form);
    if (report.verified || report.wholeChecked)
        return EngineTexts::JoinedFileMatches(form);
    if (!report.unchecked.isEmpty())
        return EngineTexts::SetNotChecked(report.unchecked, report.uncheckedForeign, form);
    return QString();
}

namespace {

// The checksums a join works out in the same pass as its copy, each on a worker that
// reads the piece again through a descriptor of its own: two workers hash alternate
// pieces against their lines (pieces are independent), one more the whole file when
// only that is listed, one more the CRC-32 over all the bytes in order.
class JoinHashing {
public:
    // Whether the whole file's line is checked too when every piece has a line: a
    // plain join trusts the piece lines, written by the same split; a join that copies
    // a set with recovery pieces in order checks it, so that nothing is read back.
    enum class Whole { WhenNoPieceLines, Always };

    // `rebuild`, when given, is fed every piece copied whole (numbers[index] gives its
    // number in the set) by a worker of its own.
    explicit JoinHashing(const SetChecksums& checks, Whole whole = Whole::WhenNoPieceLines,
        Recovery::RebuildInMemory* rebuild = nullptr, const std::vector<int>* numbers = nullptr)
        : m_checks(checks)
        , m_rebuild(rebuild)
        , m_numbers(numbers)
    {
        int next = 0;
        if (checks.ChecksPieces()) {
            m_pieceWorkers = 2;
            next = 2;
        }
        if (checks.ChecksWholeOnly() || (whole == Whole::Always && !checks.wholeHex.isEmpty()))
            m_wholeWorker = next++;
        if (checks.crc)
            m_crcWorker = next++;
        if (rebuild)
            m_rebuildWorker = next++;
        // The payloads in memory leave the page cache less room.
        if (next > 0)
            m_workers.emplace(next, rebuild ? HashWorkers::kMaxAheadWithLittleCache : HashWorkers::kMaxAhead);
    }

    // Piece `index` of the set is about to be copied from `fd`.
    void BeginPiece(size_t index, int fd)
    {
        m_index = index;
        if (!m_workers)
            return;
        // The descriptor stays open until the last task reading it is done.
        m_fd = SharedDuplicate(fd);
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
        if (const int source = RebuildSource(); source >= 0) {
            Post(m_rebuildWorker, at, bytes, [this, source](const char* d, qint64 n) {
                m_rebuild->Decoder().Feed(source, reinterpret_cast<const std::uint8_t*>(d), n);
            });
        }
        m_workers->WaitForRoom();
    }

    // The current piece was read whole: its hash is compared with its line. Never
    // called for a piece cut short by Stop or a failure, whose hash says nothing.
    void EndPiece()
    {
        if (const int source = RebuildSource(); source >= 0)
            m_workers->Post(m_rebuildWorker, 0, [this, source] { m_rebuild->Decoder().EndSource(source); });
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
        if (!WholeMatches(PieceBase(pieces.front().path), report))
            return false;
        report.verified = m_pieceWorkers > 0;
        return true;
    }

    // Whether the whole file's checks made in order over every byte copied hold;
    // false, with the report saying which failed, when one does not. Only once the
    // workers are done.
    bool WholeMatches(const QString& base, JoinReport& report)
    {
        if (m_wholeWorker >= 0 && m_whole.HexAndReset() != m_checks.wholeHex) {
            report.problem = JoinReport::Problem::WholeFileDiffers;
            report.checks.sidecar = QFileInfo(ChecksumFilePath(base)).fileName();
            return false;
        }
        if (m_crcWorker >= 0 && m_crc != m_checks.crc->crc) {
            report.problem = JoinReport::Problem::CrcDiffers;
            report.checks.sidecar = QFileInfo(CrcFilePath(base)).fileName();
            return false;
        }
        report.wholeChecked = m_wholeWorker >= 0;
        report.crcChecked = m_crcWorker >= 0;
        return true;
    }
    // Whether any whole-file check is made in order.
    bool ChecksWhole() const { return m_wholeWorker >= 0 || m_crcWorker >= 0; }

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
    // The decoder's source the current piece is, or -1.
    int RebuildSource() const { return m_rebuild ? m_rebuild->SourceOfPiece((*m_numbers)[m_index]) : -1; }

    template<typename Sink> void Post(int worker, qint64 at, qint64 bytes, Sink sink)
    {
        m_workers->Post(worker, bytes, [this, fd = m_fd, at, bytes, sink] {
            if (!ReadRange(*fd, at, bytes, sink))
                m_unreadable = true;
        });
    }

    const SetChecksums& m_checks;
    Recovery::RebuildInMemory* m_rebuild;
    const std::vector<int>* m_numbers;
    int m_rebuildWorker = -1;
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

} // namespace

bool NoteTooManyLost(const SetAssessment& set, JoinReport& report)
{
    if (!set.TooManyLost())
        return false;
    report.problem = JoinReport::Problem::TooManyLost;
    report.lost = set.NamesOf(set.Lost());
    report.recoveryPieces = set.RecoveryCount();
    return true;
}

namespace {

// Gives the joined file its full length (a hole at the end of a sparse set stays a
// hole); a full disk is said as such.
bool ExtendJoined(RawFile& joined, qint64 length, JoinReport& report)
{
    if (joined.ExtendTo(length))
        return true;
    if (IsDiskFull(errno))
        report.problem = JoinReport::Problem::NoRoom;
    return false;
}

} // namespace

namespace {

// What both joins share: the joined file under way, the copier and its load loop, and
// the progress over the set's bytes.
class JoinOutput {
public:
    JoinOutput(
        PendingFile& joined, qint64 bufferSize, qint64 total, EngineObserver& observer, JoinReport& report)
        : m_joined(joined)
        , m_buffer(bufferSize)
        , m_total(total)
        , m_copier(bufferSize)
        , m_loop(m_copier, observer)
        , m_observer(observer)
        , m_report(report)
    { }

    // Whether a piece found damaged while copying ends the join (a plain set) or is
    // one more to rebuild (a set with recovery pieces).
    enum class Damage { Ends, Rebuilt };

    // Copies every piece of the set to its place in the joined file, in order, each
    // hashed as it goes; pieces already known to be damaged are left for the rebuild.
    // Completed when every piece was copied whole.
    RunOutcome CopyPieces(const SetAssessment& set, JoinHashing& hashing, Damage damage)
    {
        for (size_t index = 0; index < set.pieces.size(); ++index) {
            if (set.IsDamaged(index))
                continue;
            const RunOutcome outcome = CopyPiece(set, index, hashing, damage);
            if (outcome != RunOutcome::Completed)
                return outcome;
        }
        return RunOutcome::Completed;
    }

    int Descriptor() const { return m_joined.File().Descriptor(); }
    RawFile& File() { return m_joined.File(); }
    bool StopRequested() const { return m_observer.StopRequested(); }
    bool StopWithinLoad() const { return m_observer.StopWithinLoad(); }

private:
    RunOutcome CopyPiece(const SetAssessment& set, size_t index, JoinHashing& hashing, Damage damage)
    {
        const PieceStamp& stamp = set.pieces[index];
        RawFile piece = RawFile::OpenForReading(stamp.path);
        // The very file the set was taken with, unchanged since.
        if (!piece.IsOpen() || piece.Identity() != stamp.identity || !StillSame(stamp))
            return RunOutcome::Failed;
        qint64 written = set.PlaceOf(index);
        bool stopped = false;
        hashing.BeginPiece(index, piece.Descriptor());
        const bool done = m_loop.Run(
            piece.Descriptor(), 0, Descriptor(), written, set.BytesOf(index), m_buffer, stopped,
            [&](qint64 at, qint64 count) {
                written += count;
                m_copied += count;
                hashing.Add(at, count);
                return damage == Damage::Rebuilt ? !hashing.Unreadable() : !hashing.Failed();
            },
            [&](qint64 extra) { return ProgressPercent(m_copied + extra, m_total); });
        if (!done) {
            // A damaged piece found meanwhile is the reason; otherwise the copy's own.
            const bool blamed = damage == Damage::Ends && hashing.DamagedPiece(set.pieces, m_report);
            if (!blamed && IsDiskFull(m_copier.LastError()))
                m_report.problem = JoinReport::Problem::NoRoom;
            return RunOutcome::Failed;
        }
        if (stopped) {
            hashing.Abandon(); // the piece was cut short: its hash says nothing
            return RunOutcome::Stopped; // the pending file goes; an older file stays as it was
        }
        hashing.EndPiece();
        piece.Close();
        m_observer.ShowProgress(ProgressPercent(m_copied, m_total));
        if (damage == Damage::Ends && hashing.DamagedPiece(set.pieces, m_report))
            return RunOutcome::Failed;
        if (m_observer.StopRequested()) {
            hashing.Abandon();
            return RunOutcome::Stopped;
        }
        return RunOutcome::Completed;
    }

    PendingFile& m_joined;
    qint64 m_buffer;
    qint64 m_total;
    ByteCopier m_copier;
    LoadLoop m_loop;
    EngineObserver& m_observer;
    JoinReport& m_report;
    qint64 m_copied = 0; // bytes copied so far, for the progress
};

// Whether the set may be joined at all, as the assessment found it.
} // namespace

bool AdmitJoin(const SetAssessment& set, JoinReport& report)
{
    report.checks = set.checks;
    if (set.pieces.empty() && !set.Rebuilds())
        return false;
    if (std::any_of(
            set.pieces.begin(), set.pieces.end(), [](const PieceStamp& piece) { return piece.size < 0; }))
        return false; // a folder or special file in the set
    if (!set.checked)
        return true;
    if (const SetChecksums* refusal = set.ChecksumRefusal()) {
        report.checks = *refusal;
        report.problem = JoinReport::Problem::Checksums;
        report.piece = refusal->piece;
        return false;
    }
    return !NoteTooManyLost(set, report);
}

namespace {

// A plain set: piece after piece, each checked against its line as it is copied; the
// first damaged one ends the join.
RunOutcome JoinPlain(SetAssessment& set, JoinOutput& output, JoinReport& report)
{
    JoinHashing hashing(set.checks);
    const RunOutcome copied = output.CopyPieces(set, hashing, JoinOutput::Damage::Ends);
    if (copied != RunOutcome::Completed)
        return copied;
    if (!hashing.Finish(set.pieces, report))
        return RunOutcome::Failed;
    // A piece that arrived after the last one while the join ran means the set was
    // not complete when it was taken: the result would lack its bytes.
    if (ItemExists(set.PathOf(static_cast<int>(set.pieces.size()) + 1)))
        return RunOutcome::Failed;
    return RunOutcome::Completed;
}

// Whether the joined file must be read back for its whole-file checks after pieces
// were rebuilt into it: only when the checksum file gives no piece lines. When it
// does, every piece copied and rebuilt matched its line, which the split wrote
// together with the whole file's.
bool ReadBackAfterRebuild(const SetAssessment& set)
{
    return set.HasWholeChecks() && !set.checks.ChecksPieces();
}

// Reads the file put together back once and checks it against the whole-file checks;
// false, with the report saying which failed, when one does (or on a read error).
bool MatchesWholeChecks(const SetAssessment& set, JoinOutput& output, JoinReport& report)
{
    if (!ExtendJoined(output.File(), set.length, report))
        return false;
    const bool crcToo = set.CrcApplies();
    Sha256 whole;
    quint32 crc = 0;
    if (!ReadRange(
            output.Descriptor(), 0, set.length,
            [&](const char* data, qint64 n) {
                if (!set.checks.wholeHex.isEmpty())
                    whole.Add(data, n);
                if (crcToo)
                    crc = Crc32(crc, data, n);
            },
            [&output] { return output.StopWithinLoad(); }))
        return false;
    if (!set.checks.wholeHex.isEmpty() && whole.HexAndReset() != set.checks.wholeHex) {
        report.problem = JoinReport::Problem::WholeFileDiffers;
        report.checks.sidecar = QFileInfo(ChecksumFilePath(set.base)).fileName();
        return false;
    }
    if (crcToo && crc != set.checks.crc->crc) {
        report.problem = JoinReport::Problem::CrcDiffers;
        report.checks.sidecar = QFileInfo(CrcFilePath(set.base)).fileName();
        return false;
    }
    report.wholeChecked = !set.checks.wholeHex.isEmpty();
    report.crcChecked = crcToo;
    return true;
}

// Rebuilt bytes going to their places in the joined file. Where nothing was written
// yet the file is still a hole, and zeros stay one (it takes its length at the end);
// where a piece found damaged on the way was copied, every byte is written, zeros too,
// so that none of the damaged bytes stays. A full disk is said as such, never blamed
// on a piece.
class RebuiltBytesOut {
public:
    // `copied`: the pieces whose places hold bytes copied from a damaged piece.
    RebuiltBytesOut(const JoinOutput& output, qint64 pieceSize, std::vector<int> copied = {})
        : m_fd(output.Descriptor())
        , m_pieceSize(pieceSize)
        , m_copied(std::move(copied))
    { }

    // [offset, offset + length) of data piece n; from any thread.
    bool Write(int n, qint64 offset, const std::uint8_t* data, qint64 length)
    {
        const qint64 at = qint64(n - 1) * m_pieceSize + offset;
        const bool overwrite = std::find(m_copied.begin(), m_copied.end(), n) != m_copied.end();
        if (overwrite ? WriteAllAt(m_fd, at, data, length) : WriteAllAtUnlessZeros(m_fd, at, data, length))
            return true;
        m_error = errno;
        return false;
    }

    // The report of a rebuild of the pieces named that ended `rebuilt`, `why` naming
    // the file at fault when it did not.
    RunOutcome End(bool rebuilt, const QStringList& names, const QString& why, JoinReport& report) const
    {
        if (rebuilt) {
            report.rebuilt = names;
            return RunOutcome::Completed;
        }
        report.problem
            = IsDiskFull(m_error) ? JoinReport::Problem::NoRoom : JoinReport::Problem::RebuildFailed;
        report.piece = why;
        return RunOutcome::Failed;
    }

private:
    int m_fd;
    qint64 m_pieceSize;
    std::vector<int> m_copied;
    std::atomic<int> m_error {0};
};

// Rebuilds the lost pieces into their places in the joined file. A full disk is said
// as such, never blamed on a piece.
// `copied`: those of them whose damaged bytes were copied into their places.
RunOutcome RebuildInto(SetAssessment& set, const std::vector<int>& lost, const std::vector<int>& copied,
    JoinOutput& output, JoinReport& report)
{
    const std::vector<int> using_ = CheckRecoveryPayloads(set, static_cast<int>(lost.size()));
    if (NoteTooManyLost(set, report))
        return RunOutcome::Failed;
    RebuiltBytesOut out(output, set.recovery->set.pieceSize, copied);
    QString why;
    std::map<int, QByteArray> rebuiltHex;
    const bool rebuilt = Recovery::Rebuild(
        set.recovery->set, set.DataPaths(), set.base, using_, lost,
        [&out](int n, qint64 offset, const std::uint8_t* data, qint64 length) {
            return out.Write(n, offset, data, length);
        },
        {.inTurn = [&] { return output.StopRequested(); },
            .anyTime = [&] { return output.StopWithinLoad(); }},
        why, &rebuiltHex);
    if (!rebuilt && output.StopRequested())
        return RunOutcome::Stopped;
    // A piece found damaged on the way that the rebuild gave back as it stands (and
    // wrote over its place, byte for byte the same) is whole: the trailers' line for it
    // is what is damaged.
    if (!rebuilt && !copied.empty() && !rebuiltHex.empty()) {
        std::map<int, QByteArray> standing;
        for (const int n : copied) {
            if (const auto hex = FileSha256(set.PathOf(n)))
                standing[n] = *hex;
        }
        if (set.NoteRebuiltAsStanding(rebuiltHex, standing))
            return NoteTooManyLost(set, report) ? RunOutcome::Failed : RunOutcome::Completed;
    }
    return out.End(rebuilt, set.NamesOf(lost), why, report);
}

// Whether the set's lost pieces are rebuilt from the join's one read of the pieces:
// their payloads fit in MemoryBudget(). (The recovery pieces are read first, right
// after the plan has checked them: from the page cache.)
bool RebuildsInOnePass(const SetAssessment& set)
{
    if (!set.Rebuilds() || set.Lost().empty() || set.TooManyLost())
        return false;
    const qint64 payload = std::max<qint64>(set.recovery->set.payloadLength, 1);
    return qint64(set.Lost().size()) <= MemoryBudget() / payload;
}

// Puts the pieces the pass rebuilt in their places, each checked against its line.
RunOutcome DeliverRebuilt(const SetAssessment& set, const Recovery::RebuildInMemory& rebuild,
    JoinOutput& output, JoinReport& report)
{
    RebuiltBytesOut out(output, set.recovery->set.pieceSize);
    QString why;
    const bool delivered = rebuild.Deliver(
        [&out](int n, const std::uint8_t* data, qint64 length) { return out.Write(n, 0, data, length); },
        set.base, why);
    return out.End(delivered, set.NamesOf(set.Lost()), why, report);
}

// The recovery pieces a rebuild of the pieces lost now would use: as many as are lost,
// those already known whole first.
std::vector<int> RecoveryToUse(const SetAssessment& set)
{
    const size_t wanted = set.Lost().size();
    std::vector<int> using_;
    for (const int n : set.wholeRecovery) {
        if (using_.size() < wanted)
            using_.push_back(n);
    }
    for (const int n : set.recovery->usable) {
        if (using_.size() < wanted && std::find(using_.begin(), using_.end(), n) == using_.end())
            using_.push_back(n);
    }
    std::sort(using_.begin(), using_.end());
    return using_.size() == wanted ? using_ : std::vector<int>();
}

// The decoder for the pieces lost, fed the recovery pieces it uses, each read once and
// checked in that read; the survivors feed it as they are copied. A damaged recovery
// piece is noted and another taken. Nothing, with the outcome, when too few are whole
// (Failed, the report saying so) or the user stopped.
std::unique_ptr<Recovery::RebuildInMemory> FedDecoder(
    SetAssessment& set, JoinOutput& output, JoinReport& report, RunOutcome& outcome)
{
    outcome = RunOutcome::Failed;
    for (;;) {
        const std::vector<int> using_ = RecoveryToUse(set);
        if (using_.empty()) {
            NoteTooManyLost(set, report);
            return nullptr;
        }
        auto rebuild = Recovery::RebuildInMemory::Make(set.recovery->set, set.Lost(), using_, MemoryBudget());
        if (!rebuild)
            return nullptr;
        bool allWhole = true;
        for (size_t a = 0; a < using_.size() && allWhole; ++a) {
            const int source = rebuild->SourceOfRecovery(static_cast<int>(a));
            allWhole = ReadRecoveryPayload(
                set, using_[a],
                [&](const char* data, qint64 n) {
                    rebuild->Decoder().Feed(source, reinterpret_cast<const std::uint8_t*>(data), n);
                },
                [&output] { return output.StopWithinLoad(); });
            if (output.StopRequested()) {
                outcome = RunOutcome::Stopped;
                return nullptr;
            }
            rebuild->Decoder().EndSource(source);
        }
        if (allWhole) {
            outcome = RunOutcome::Completed;
            return rebuild;
        }
        // The damaged one is noted: another choice, with a decoder of its own.
    }
}

// The lines a set with recovery pieces is copied against: every piece's, from the
// recovery pieces, and when every piece is copied in order the whole file's too.
SetChecksums LinesForTheCopy(const SetAssessment& set, bool inOrder)
{
    SetChecksums lines;
    lines.pieceHex.reserve(set.pieces.size());
    for (size_t index = 0; index < set.pieces.size(); ++index)
        lines.pieceHex.push_back(set.ExpectedHex(index));
    if (inOrder) {
        lines.wholeHex = set.checks.wholeHex;
        if (set.CrcApplies())
            lines.crc = set.checks.crc;
    }
    return lines;
}

// Every piece is there and only the recovery pieces call some damaged: when the
// whole-file checks vouch for the pieces as they are, the recovery pieces describe
// another cut and the join is complete. The outcome when that decides it.
std::optional<RunOutcome> AsTheyAre(
    const SetAssessment& set, bool inOrder, JoinHashing& hashing, JoinOutput& output, JoinReport& report)
{
    JoinReport asTheyAre = report;
    const bool matches = inOrder && hashing.ChecksWhole() ? hashing.WholeMatches(set.base, asTheyAre)
                                                          : MatchesWholeChecks(set, output, asTheyAre);
    if (matches) {
        report = asTheyAre;
        return RunOutcome::Completed;
    }
    if (output.StopWithinLoad())
        return RunOutcome::Stopped;
    if (asTheyAre.problem == JoinReport::Problem::NoRoom) {
        report = asTheyAre;
        return RunOutcome::Failed;
    }
    return std::nullopt;
}

// A set with recovery pieces: the pieces there are copied to their places, each
// checked against its line; the missing and damaged ones are then rebuilt into
// theirs, and the file put together is checked against the whole-file checks. When
// every piece is there and those checks vouch for the pieces as they are, recovery
// pieces that call one of them damaged describe another cut of the file: nothing is
// rebuilt from them.
RunOutcome JoinRebuilding(SetAssessment& set, JoinOutput& output, JoinReport& report)
{
    // With no piece known lost every byte is copied in order: the whole-file checks
    // are then made from the copy too, and the joined file is never read back.
    const bool inOrder = set.Lost().empty();
    const SetChecksums lines = LinesForTheCopy(set, inOrder);
    // Pieces known lost are rebuilt from this same read when their payloads fit in
    // memory; otherwise (or when the read finds more) from a second one.
    std::unique_ptr<Recovery::RebuildInMemory> inPass;
    if (RebuildsInOnePass(set)) {
        RunOutcome fed = RunOutcome::Failed;
        inPass = FedDecoder(set, output, report, fed);
        if (fed != RunOutcome::Completed)
            return fed;
    }
    JoinHashing hashing(lines, JoinHashing::Whole::Always, inPass.get(), &set.numbers);
    const RunOutcome copied = output.CopyPieces(set, hashing, JoinOutput::Damage::Rebuilt);
    if (copied != RunOutcome::Completed)
        return copied;
    const auto damaged = hashing.FinishAllowingDamage();
    if (!damaged)
        return RunOutcome::Failed;
    for (const size_t index : *damaged)
        set.NoteDamaged(index);
    if (ItemExists(set.PathOf(set.recovery->set.k + 1)))
        return RunOutcome::Failed;
    const std::vector<int> lost = set.Lost();
    if (lost.empty()) {
        if (!hashing.WholeMatches(set.base, report))
            return RunOutcome::Failed;
        report.verified = true;
        return RunOutcome::Completed;
    }
    if (set.missing.empty() && set.damaged.size() == damaged->size() && set.HasWholeChecks()) {
        if (const auto decided = AsTheyAre(set, inOrder, hashing, output, report))
            return *decided;
    }
    // A piece found damaged on the way fed the decoder wrong bytes: then a second read.
    std::vector<int> overwritten;
    for (const size_t index : *damaged)
        overwritten.push_back(set.numbers[index]);
    const RunOutcome outcome = inPass && damaged->empty()
        ? DeliverRebuilt(set, *inPass, output, report)
        : RebuildInto(set, lost, overwritten, output, report);
    inPass.reset();
    if (outcome != RunOutcome::Completed)
        return outcome;
    if (ReadBackAfterRebuild(set) && !MatchesWholeChecks(set, output, report)) {
        report.rebuilt.clear();
        return output.StopWithinLoad() ? RunOutcome::Stopped : RunOutcome::Failed;
    }
    // Every piece matched its line in the recovery pieces, which agree with the
    // checksum file's.
    report.verified = true;
    return RunOutcome::Completed;
}

// The joined file takes its name: a free one, or the one the user agreed to replace.
RunOutcome CommitJoined(PendingFile& joined, const JoinRequest& request, JoinReport& report)
{
    const auto flush = request.syncBeforeClose ? PendingFile::Flush::Yes : PendingFile::Flush::No;
    const bool committed = request.replacing
        ? joined.Commit(flush, PendingFile::Standing::ReplaceExamined, *request.replacing)
        : joined.Commit(flush, PendingFile::Standing::MustBeFree);
    if (committed)
        return RunOutcome::Completed;
    if (joined.NameTaken())
        report.problem = JoinReport::Problem::NameTaken;
    report.verified = report.wholeChecked = report.crcChecked = false;
    report.rebuilt.clear();
    return RunOutcome::Failed;
}

} // namespace

RunOutcome RunJoin(const JoinRequest& request, EngineObserver& observer)
{
    JoinReport scratch;
    JoinReport& report = request.report ? *request.report : scratch;
    report = JoinReport();
    if (request.bufferSize <= 0)
        return RunOutcome::Failed;
    SetAssessment set = request.set ? *request.set : AssessSet(request.firstPiece, request.verify);
    const QString targetPath = request.targetPath.isEmpty() ? set.base : request.targetPath;
    report.target = QFileInfo(targetPath).fileName();
    if (!AdmitJoin(set, report))
        return RunOutcome::Failed;
    // A folder or a special file where the joined file goes is never replaced: fail
    // before copying rather than after.
    const ItemKind target = ExamineItem(targetPath);
    if (target == ItemKind::Folder || target == ItemKind::Other)
        return RunOutcome::Failed;
    PendingFile joined = PendingFile::Create(targetPath);
    if (!joined.IsOpen())
        return RunOutcome::Failed;
    JoinOutput output(joined, request.bufferSize, set.length, observer, report);
    const RunOutcome outcome
        = set.Rebuilds() ? JoinRebuilding(set, output, report) : JoinPlain(set, output, report);
    if (outcome != RunOutcome::Completed)
        return outcome;
    if (!ExtendJoined(joined.File(), set.length, report))
        return RunOutcome::Failed;
    if (set.checked && !report.verified && !report.wholeChecked && !report.crcChecked) {
        report.uncheckedForeign = !set.checks.distrusted.isEmpty();
        report.unchecked = report.uncheckedForeign ? set.checks.distrusted.first() : set.checks.crcAboutOther;
    }
    return CommitJoined(joined, request, report);
}
