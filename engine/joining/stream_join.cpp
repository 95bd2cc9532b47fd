#include "engine/joining/stream_join.h"

#include "engine/files/mapped_buffer.h"
#include "engine/files/memory_budget.h"
#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"
#include "engine/recovery/recovery_format.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/sets/set_assessment.h"
#include "engine/work/engine_observer.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <sys/sendfile.h>

namespace {

// How much of a held piece is read between two looks at Stop.
constexpr qint64 kReadWindow = qint64 {4} * 1024 * 1024;

// A piece read for its turn: its SHA-256 as read, and its bytes when they were held
// in memory (then exactly those bytes are sent).
struct ReadPiece {
    MappedBuffer bytes; // the piece, when held; its memory is reused
    QByteArray hex; // empty when it could not be read whole, was replaced, or a stop came
    bool held = false;
};

class StreamJoin {
public:
    StreamJoin(
        const StreamJoinRequest& request, SetAssessment& set, EngineObserver& observer, JoinReport& report)
        : m_request(request)
        , m_set(set)
        , m_observer(observer)
        , m_report(report)
        , m_buffer(static_cast<size_t>(request.bufferSize))
        // Three pieces at most are held: the one sent and the two read meanwhile.
        , m_holdLimit(MemoryBudget() / 3)
    { }

    RunOutcome Run()
    {
        const int k = static_cast<int>(m_set.PieceCount());
        if (m_request.verify) {
            for (int n = 1; n <= k && !m_set.checks.wholeHex.isEmpty(); ++n) {
                if (const auto index = IndexOf(n); index && m_set.ExpectedHex(*index).isEmpty())
                    m_hashWhole = true;
            }
            m_crcToo = m_set.CrcApplies();
        }
        for (int n = 1; n <= k; ++n) {
            const RunOutcome outcome = SendPiece(n);
            if (outcome != RunOutcome::Completed)
                return outcome;
        }
        return CheckWhole();
    }

private:
    std::optional<size_t> IndexOf(int n) const
    {
        const auto at = std::find(m_set.numbers.begin(), m_set.numbers.end(), n);
        if (at == m_set.numbers.end())
            return std::nullopt;
        return static_cast<size_t>(at - m_set.numbers.begin());
    }

    bool StopAsked() { return m_observer.StopRequested() || m_observer.StopWithinLoad(); }

    // The line piece n must match, when it stands there to be checked; empty otherwise.
    QByteArray ExpectedOf(int n) const
    {
        const auto index = IndexOf(n);
        if (!index || m_set.IsDamaged(*index) || !m_request.verify)
            return QByteArray();
        return m_set.ExpectedHex(*index);
    }

    // Reads piece n, on a thread of its own, while one before it is sent: held in
    // memory when three such pieces fit in the budget, so that what is sent is what was
    // checked and the piece is read once; otherwise only hashed, and hashed again as
    // it is sent.
    void ReadAhead(int n)
    {
        if (m_ahead.count(n) || ExpectedOf(n).isEmpty())
            return;
        const PieceStamp stamp = m_set.pieces[*IndexOf(n)];
        const qint64 bytes = m_set.BytesOf(*IndexOf(n));
        ReadPiece into;
        into.held = bytes <= m_holdLimit;
        if (into.held && !m_spare.empty()) {
            into.bytes = std::move(m_spare.back());
            m_spare.pop_back();
        }
        m_ahead.emplace(
            n, std::async(std::launch::async, [this, stamp, bytes, into = std::move(into)]() mutable {
                Read(stamp, bytes, into);
                return std::move(into);
            }));
    }

    // Runs on the reading thread: the observer's stop checks are safe from any thread.
    void Read(const PieceStamp& stamp, qint64 bytes, ReadPiece& into)
    {
        RawFile file = RawFile::OpenForReading(stamp.path);
        // Only the file the set was taken with: one put in its place since is not it.
        if (!file.IsOpen() || file.Identity() != stamp.identity)
            return;
        Sha256 sum;
        if (!into.held) {
            if (ReadRange(
                    file.Descriptor(), 0, bytes, [&](const char* data, qint64 n) { sum.Add(data, n); },
                    [this] { return StopAsked(); }))
                into.hex = sum.HexAndReset();
            return;
        }
        // Straight into the piece's buffer, hashed window by window as it arrives.
        if (!into.bytes.Reserve(bytes))
            return;
        for (qint64 at = 0; at < bytes;) {
            const qint64 want = std::min(kReadWindow, bytes - at);
            if (ReadAllAt(file.Descriptor(), at, into.bytes.Data() + at, want) != want || StopAsked())
                return;
            sum.Add(into.bytes.Data() + at, want);
            at += want;
        }
        into.hex = sum.HexAndReset();
    }

    ReadPiece Take(int n)
    {
        ReadAhead(n);
        ReadPiece piece = m_ahead.at(n).get();
        m_ahead.erase(n);
        return piece;
    }

    // Piece n: checked, then sent; or rebuilt, then sent; or the join ends before it.
    RunOutcome SendPiece(int n)
    {
        if (const auto index = IndexOf(n); index && !m_set.IsDamaged(*index)) {
            if (const auto ended = SendStanding(n, *index))
                return *ended;
        }
        if (!m_rebuilt.count(n)) {
            const RunOutcome outcome = RebuildLost(n);
            if (outcome != RunOutcome::Completed)
                return outcome;
        }
        const Recovery::Trailer& described = m_set.recovery->set;
        return Send(m_rebuilt.at(n)->File().Descriptor(),
            Recovery::DataPieceLength(described.fileLength, described.pieceSize, n));
    }

    // Piece n where it stands (`index` of the set's pieces): the outcome once it was
    // sent, or it ended the join; nothing when it was found damaged and is rebuilt.
    std::optional<RunOutcome> SendStanding(int n, size_t index)
    {
        const PieceStamp& stamp = m_set.pieces[index];
        const qint64 bytes = m_set.BytesOf(index);
        const QByteArray expected = ExpectedOf(n);
        if (expected.isEmpty()) {
            m_checkedAll = false;
            RawFile piece = RawFile::OpenForReading(stamp.path);
            if (!piece.IsOpen() || piece.Identity() != stamp.identity)
                return Damaged(n);
            return Send(piece.Descriptor(), bytes);
        }
        ReadPiece piece = Take(n);
        // The next two are read and hashed side by side while this one is sent.
        ReadAhead(n + 1);
        ReadAhead(n + 2);
        if (StopAsked())
            return RunOutcome::Stopped;
        if (piece.hex == expected)
            return SendRead(piece, stamp, bytes, n);
        if (!m_set.Rebuilds() || piece.hex.isEmpty())
            return m_set.Rebuilds() ? Changed(n) : Damaged(n);
        // Found damaged on its turn: every lost piece is rebuilt again with it.
        m_set.NoteDamaged(index);
        m_standingHex[n] = piece.hex;
        m_rebuilt.clear();
        const RunOutcome outcome = RebuildLost(n);
        // The rebuild gave the piece back as it stands: the trailers' line for it was
        // what is damaged, and the piece is sent as it was read.
        if (outcome == RunOutcome::Failed && m_report.problem == JoinReport::Problem::None)
            return SendRead(piece, stamp, bytes, n);
        if (outcome != RunOutcome::Completed)
            return outcome;
        return std::nullopt;
    }

    // Sends a piece read whole whose SHA-256 is the one it must have: the bytes held,
    // or the file again, checked on the way.
    RunOutcome SendRead(ReadPiece& piece, const PieceStamp& stamp, qint64 bytes, int n)
    {
        if (piece.held) {
            const RunOutcome sent = Put(piece.bytes.Data(), bytes);
            m_spare.push_back(std::move(piece.bytes));
            return sent;
        }
        RawFile file = RawFile::OpenForReading(stamp.path);
        if (!file.IsOpen() || file.Identity() != stamp.identity)
            return Changed(n);
        return SendAgainstLine(file.Descriptor(), bytes, piece.hex, n);
    }

    RunOutcome Damaged(int n)
    {
        m_report.problem = JoinReport::Problem::PieceDamaged;
        m_report.piece = m_set.NamesOf({n}).value(0);
        return RunOutcome::Failed;
    }

    RunOutcome Changed(int n)
    {
        m_report.problem = JoinReport::Problem::PieceChanged;
        m_report.piece = m_set.NamesOf({n}).value(0);
        return RunOutcome::Failed;
    }

    // Writes [data, data + bytes) to the output, window by window, feeding the whole
    // file's checks.
    RunOutcome Put(const char* data, qint64 bytes)
    {
        for (qint64 at = 0; at < bytes;) {
            const qint64 count = std::min<qint64>(qint64(m_buffer.size()), bytes - at);
            const RunOutcome outcome = PutWindow(data + at, count);
            if (outcome != RunOutcome::Completed)
                return outcome;
            at += count;
        }
        return RunOutcome::Completed;
    }

    RunOutcome PutWindow(const char* data, qint64 count)
    {
        if (!WriteAllOn(m_request.outputFd, data, count)) {
            if (errno == EPIPE)
                m_report.problem = JoinReport::Problem::ReaderGone;
            else if (IsDiskFull(errno))
                m_report.problem = JoinReport::Problem::NoRoom;
            return RunOutcome::Failed;
        }
        if (m_hashWhole)
            m_whole.Add(data, count);
        if (m_crcToo)
            m_crc = Crc32(m_crc, data, count);
        m_sent += count;
        m_observer.ShowProgress(ProgressPercent(m_sent, m_set.length));
        return StopAsked() ? RunOutcome::Stopped : RunOutcome::Completed;
    }

    // A piece too large to hold, checked before its turn: sent through the buffer and
    // hashed again on the way, so that a change since its check is seen. The bytes
    // sent are then not the file's: the run fails, and says so.
    RunOutcome SendAgainstLine(int fd, qint64 bytes, const QByteArray& expected, int n)
    {
        Sha256 again;
        for (qint64 at = 0; at < bytes;) {
            const qint64 want = std::min<qint64>(qint64(m_buffer.size()), bytes - at);
            if (ReadAllAt(fd, at, m_buffer.data(), want) != want)
                return Changed(n);
            again.Add(m_buffer.data(), want);
            const RunOutcome outcome = PutWindow(m_buffer.data(), want);
            if (outcome != RunOutcome::Completed)
                return outcome;
            at += want;
        }
        return again.HexAndReset() == expected ? RunOutcome::Completed : Changed(n);
    }

    // Sends the first `bytes` of fd, a piece nothing checks on its own or one rebuilt
    // (checked by the rebuild): inside the kernel when no whole-file check needs the
    // bytes, else through the buffer.
    RunOutcome Send(int fd, qint64 bytes)
    {
        if (!m_hashWhole && !m_crcToo)
            return SendInKernel(fd, bytes);
        for (qint64 at = 0; at < bytes;) {
            const qint64 want = std::min<qint64>(qint64(m_buffer.size()), bytes - at);
            if (ReadAllAt(fd, at, m_buffer.data(), want) != want) {
                m_report.problem = JoinReport::Problem::PieceDamaged;
                return RunOutcome::Failed;
            }
            const RunOutcome outcome = PutWindow(m_buffer.data(), want);
            if (outcome != RunOutcome::Completed)
                return outcome;
            at += want;
        }
        return RunOutcome::Completed;
    }

    RunOutcome SendInKernel(int fd, qint64 bytes)
    {
        off_t offset = 0;
        while (offset < bytes) {
            const qint64 want = std::min<qint64>(qint64(m_buffer.size()), bytes - offset);
            const off_t before = offset;
            const ssize_t sent = ::sendfile(m_request.outputFd, fd, &offset, static_cast<size_t>(want));
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EINVAL || errno == ENOSYS) && before == 0 && m_sent == 0) {
                m_hashWhole = true; // an output sendfile cannot write: through the buffer
                return Send(fd, bytes);
            }
            if (sent < 0 && errno == EPIPE)
                m_report.problem = JoinReport::Problem::ReaderGone;
            else if (sent < 0 && IsDiskFull(errno))
                m_report.problem = JoinReport::Problem::NoRoom;
            if (sent <= 0) {
                if (sent == 0)
                    m_report.problem = JoinReport::Problem::PieceDamaged; // cut short meanwhile
                return RunOutcome::Failed;
            }
            m_sent += sent;
            m_observer.ShowProgress(ProgressPercent(m_sent, m_set.length));
            if (StopAsked())
                return RunOutcome::Stopped;
        }
        return RunOutcome::Completed;
    }

    // The pieces not sent yet that stand there to be checked, each against its line:
    // those that fail are noted, so that a rebuild does not take them for survivors.
    // True when one more was found damaged.
    bool CheckUnsent(int from)
    {
        bool found = false;
        for (int n = from; n <= static_cast<int>(m_set.PieceCount()); ++n) {
            const QByteArray expected = ExpectedOf(n);
            if (expected.isEmpty())
                continue;
            const size_t index = *IndexOf(n);
            const auto hex
                = FileSha256(m_set.pieces[index].path, m_set.BytesOf(index), [this] { return StopAsked(); });
            if (StopAsked())
                return false;
            if (hex != expected) {
                m_set.NoteDamaged(index);
                found = true;
            }
        }
        return found;
    }

    // Rebuilds every piece lost so far into files of its own (unnamed, beside the set),
    // each checked against its SHA-256 by the rebuild. A rebuild that fails while
    // pieces still to come have not been checked looks at them first, as a join into
    // a file would have on its way: one found damaged is rebuilt too, not read.
    // Failed with no problem in the report: the rebuild gave piece n back as it stands
    // (NoteRebuiltAsStanding), and nothing else is lost.
    RunOutcome RebuildLost(int n)
    {
        for (;;) {
            const RunOutcome outcome = RebuildOnce();
            if (outcome != RunOutcome::Failed || m_report.problem != JoinReport::Problem::RebuildFailed)
                return outcome;
            if (m_set.NoteRebuiltAsStanding(m_rebuiltHex, m_standingHex)) {
                m_report.problem = JoinReport::Problem::None;
                m_report.piece.clear();
                NoteTooManyLost(m_set, m_report); // anything else lost has nothing to rebuild it now
                return RunOutcome::Failed;
            }
            if (!CheckUnsent(n + 1))
                return outcome;
            m_report.problem = JoinReport::Problem::None;
            m_report.piece.clear();
        }
    }

    RunOutcome RebuildOnce()
    {
        const std::vector<int> lost = m_set.Lost();
        const std::vector<int> using_
            = CheckRecoveryPayloads(m_set, static_cast<int>(lost.size()), [this] { return StopAsked(); });
        if (StopAsked())
            return RunOutcome::Stopped;
        if (NoteTooManyLost(m_set, m_report))
            return RunOutcome::Failed;
        m_rebuilt.clear();
        for (const int n : lost) {
            auto file = std::make_unique<PendingFile>(PendingFile::Create(m_set.PathOf(n)));
            if (!file->IsOpen()) {
                m_report.problem = JoinReport::Problem::NoRoom;
                return RunOutcome::Failed;
            }
            m_rebuilt[n] = std::move(file);
        }
        QString why;
        std::atomic<int> writeError {0};
        m_rebuiltHex.clear();
        const bool rebuilt = Recovery::Rebuild(
            m_set.recovery->set, m_set.DataPaths(), m_set.base, using_, lost,
            [&](int n, qint64 offset, const std::uint8_t* data, qint64 length) {
                // Each file is new: zeros stay a hole.
                if (WriteAllAtUnlessZeros(m_rebuilt.at(n)->File().Descriptor(), offset, data, length))
                    return true;
                writeError = errno;
                return false;
            },
            {.inTurn = [&] { return m_observer.StopRequested(); },
                .anyTime = [&] { return m_observer.StopWithinLoad(); }},
            why, &m_rebuiltHex);
        if (!rebuilt) {
            m_rebuilt.clear();
            if (StopAsked())
                return RunOutcome::Stopped;
            if (IsDiskFull(writeError)) {
                m_report.problem = JoinReport::Problem::NoRoom;
                m_report.target = QFileInfo(m_set.base).fileName();
                return RunOutcome::Failed;
            }
            m_report.problem = JoinReport::Problem::RebuildFailed;
            m_report.piece = why;
            return RunOutcome::Failed;
        }
        const Recovery::Trailer& described = m_set.recovery->set;
        for (const int n : lost) {
            // Zeros were left as holes: each piece takes its full length now.
            if (!m_rebuilt.at(n)->File().ExtendTo(
                    Recovery::DataPieceLength(described.fileLength, described.pieceSize, n))) {
                m_report.problem = JoinReport::Problem::NoRoom;
                return RunOutcome::Failed;
            }
        }
        for (const QString& name : m_set.NamesOf(lost)) {
            if (!m_report.rebuilt.contains(name))
                m_report.rebuilt << name;
        }
        return RunOutcome::Completed;
    }

    // After the last piece: the whole file's lines, when they check anything, against
    // what went.
    RunOutcome CheckWhole()
    {
        if (m_hashWhole && m_whole.HexAndReset() != m_set.checks.wholeHex) {
            m_report.problem = JoinReport::Problem::WholeFileDiffers;
            m_report.checks.sidecar = QFileInfo(ChecksumFilePath(m_set.base)).fileName();
            return RunOutcome::Failed;
        }
        if (m_crcToo && m_crc != m_set.checks.crc->crc) {
            m_report.problem = JoinReport::Problem::CrcDiffers;
            m_report.checks.sidecar = QFileInfo(CrcFilePath(m_set.base)).fileName();
            return RunOutcome::Failed;
        }
        m_report.wholeChecked = m_hashWhole;
        m_report.crcChecked = m_crcToo;
        m_report.verified = m_request.verify && m_checkedAll;
        if (m_set.checked && !m_report.verified && !m_report.wholeChecked && !m_report.crcChecked) {
            m_report.uncheckedForeign = !m_set.checks.distrusted.isEmpty();
            m_report.unchecked
                = m_report.uncheckedForeign ? m_set.checks.distrusted.first() : m_set.checks.crcAboutOther;
        }
        return RunOutcome::Completed;
    }

    const StreamJoinRequest& m_request;
    SetAssessment& m_set;
    EngineObserver& m_observer;
    JoinReport& m_report;
    std::vector<char> m_buffer;
    qint64 m_holdLimit;
    Sha256 m_whole;
    quint32 m_crc = 0;
    qint64 m_sent = 0;
    bool m_checkedAll = true;
    std::map<int, std::unique_ptr<PendingFile>> m_rebuilt; // by piece number, never named
    // Whether the whole file's line is checked: only when not every piece has a line
    // of its own (rebuilt pieces are checked by the rebuild).
    bool m_hashWhole = false;
    // Whether the CRC file's CRC-32 is checked: whenever it is about a file of this length.
    bool m_crcToo = false;
    // What the last rebuild gave each piece, and what pieces found damaged on their
    // turn had, by number.
    std::map<int, QByteArray> m_rebuiltHex;
    std::map<int, QByteArray> m_standingHex;
    // Buffers of pieces sent, kept for the next ones read.
    std::vector<MappedBuffer> m_spare;
    // The next pieces being read, by number. Last: they are waited for first.
    std::map<int, std::future<ReadPiece>> m_ahead;
};

} // namespace

RunOutcome RunJoinToStream(const StreamJoinRequest& request, EngineObserver& observer)
{
    JoinReport scratch;
    JoinReport& report = request.report ? *request.report : scratch;
    report = JoinReport();
    if (request.bufferSize <= 0 || request.outputFd < 0)
        return RunOutcome::Failed;
    SetAssessment set = request.set
        ? *request.set
        : AssessSet(request.firstPiece, request.verify ? SetChecks::Read : SetChecks::Ignore);
    report.target = QFileInfo(set.base).fileName();
    if (!AdmitJoin(set, report))
        return RunOutcome::Failed;
    return StreamJoin(request, set, observer, report).Run();
}
