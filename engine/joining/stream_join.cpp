#include "engine/joining/stream_join.h"

#include "engine/reading/output_read_back.h"
#include "engine/reading/set_pass.h"
#include "engine/reading/set_turns.h"

#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"
#include "engine/sets/set_assessment.h"
#include "engine/work/engine_observer.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include <sys/sendfile.h>

namespace {

// Pieces sent inside the kernel whose check may still be running while the next is
// sent: one per core of a small machine.
constexpr size_t kUnsettledAtMost = 2;

class StreamJoin {
public:
    StreamJoin(
        const StreamJoinRequest& request, SetAssessment& set, EngineObserver& observer, JoinReport& report)
        : m_request(request)
        , m_set(set)
        , m_observer(observer)
        , m_report(report)
        , m_buffer(static_cast<size_t>(request.bufferSize))
        , m_sums(SumsFor(request, set))
        , m_turns(set, request.verify ? SetTurns::Checked::Yes : SetTurns::Checked::No, observer)
    { }

    RunOutcome Run()
    {
        const int k = static_cast<int>(m_set.PieceCount());
        OfferReadBack();
        // n = k + 1: the end, when every check still open is settled.
        for (int n = 1; n <= k + 1;) {
            // Every piece sent in the kernel is settled before anything else is done:
            // a rebuild must know which pieces stand whole.
            const bool end = n > k;
            RunOutcome outcome = end || !SendsInKernel(n) ? Settle(0) : RunOutcome::Completed;
            if (outcome == RunOutcome::Completed && !m_resumeAt && !end) {
                outcome = SendPiece(n);
                if (outcome == RunOutcome::Completed)
                    outcome = Settle(kUnsettledAtMost);
            }
            if (outcome != RunOutcome::Completed)
                return outcome;
            n = m_resumeAt ? *std::exchange(m_resumeAt, std::nullopt) : n + 1;
        }
        return CheckWhole();
    }

private:
    // The whole file's line is checked only when not every piece has a line of its own
    // (rebuilt pieces are checked by the rebuild); the CRC file's CRC-32 whenever it is
    // about a file of this length.
    static WholeSums SumsFor(const StreamJoinRequest& request, const SetAssessment& set)
    {
        bool sha = false;
        for (int n = 1; request.verify && n <= set.PieceCount() && !set.Checks().wholeHex.isEmpty(); ++n) {
            const auto index = set.IndexOf(n);
            sha = sha || (index && set.ExpectedHex(*index).isEmpty());
        }
        return WholeSums(sha ? WholeSums::Sha::Yes : WholeSums::Sha::No,
            request.verify && set.CrcApplies() ? WholeSums::Crc::Yes : WholeSums::Crc::No);
    }

    bool StopAsked() { return m_observer.StopRequested() || m_observer.StopWithinLoad(); }

    // Piece n: checked, then sent; or rebuilt, then sent; or the join ends before it.
    RunOutcome SendPiece(int n)
    {
        const auto index = m_set.IndexOf(n);
        if (index && !m_set.IsDamaged(*index) && SendsInKernel(n))
            return SendThenReadBack(n, *index, m_turns.LineOf(n));
        return SendTurn(n);
    }

    // Piece n as the set's turns give it: the outcome once it was sent, or why the
    // join ends before it.
    RunOutcome SendTurn(int n)
    {
        SetTurns::Turn turn = m_turns.TakeTurn(n);
        m_report.rebuilt = m_set.NamesOf(m_turns.Rebuilt());
        using Kind = SetTurns::Turn::Kind;
        switch (turn.kind) {
        case Kind::Whole:
            return SendRead(turn.piece, m_set.Pieces()[turn.index], m_set.BytesOf(turn.index), n);
        case Kind::Unchecked: {
            m_checkedAll = false;
            RawFile piece = OpenAsAssessed(m_set.Pieces()[turn.index]);
            return piece.IsOpen() ? Send(piece.Descriptor(), m_set.BytesOf(turn.index)) : Damaged(n);
        }
        case Kind::Rebuilt: return Send(turn.rebuiltFd, turn.bytes);
        case Kind::Ends: break;
        }
        using Ends = SetTurns::Turn::Ends;
        switch (turn.ends) {
        case Ends::Stopped: return RunOutcome::Stopped;
        case Ends::Damaged: return Damaged(n);
        case Ends::Changed: return Changed(n);
        case Ends::TooManyLost: NoteTooManyLost(m_set, m_report); break;
        case Ends::RebuildFailed:
            m_report.problem = JoinReport::Problem::RebuildFailed;
            m_report.piece = turn.words;
            break;
        case Ends::NoRoom: // no room beside the set for a rebuilt piece
            m_report.problem = JoinReport::Problem::NoRoom;
            m_report.target = m_set.Files().BaseName();
            break;
        }
        return RunOutcome::Failed;
    }

    // Sends a piece read whole whose SHA-256 is the one it must have: the bytes held,
    // or the file again, checked on the way.
    RunOutcome SendRead(ReadPiece& piece, const PieceStamp& stamp, qint64 bytes, int n)
    {
        if (piece.held) {
            const RunOutcome sent = Put(piece.bytes.Data(), bytes);
            m_turns.GiveBack(std::move(piece.bytes));
            return sent;
        }
        RawFile file = OpenAsAssessed(stamp);
        if (!file.IsOpen())
            return Changed(n);
        return SendAgainstLine(file.Descriptor(), bytes, piece.hex, n);
    }

    // Standard output is a file this run may read back (OutputReadBack): only when
    // nothing needs the bytes in order (no whole-file check).
    void OfferReadBack()
    {
        if (!m_sums.Any() && m_request.verify)
            m_readBack = OutputReadBack(m_request.outputFd);
    }

    bool SendsInKernel(int n) const { return m_readBack.IsOpen() && !m_turns.LineOf(n).isEmpty(); }

    // Sends piece n inside the kernel and starts its check on the bytes it left in
    // the output. When the piece cannot be sent whole (it is not the file it was, or
    // is shorter now), the pieces before it are settled, the output is cut back to
    // where it began, and it is taken the careful way (read into memory, hashed, sent
    // or rebuilt).
    RunOutcome SendThenReadBack(int n, size_t index, const QByteArray& expected)
    {
        const PieceStamp& stamp = m_set.Pieces()[index];
        const qint64 bytes = m_set.BytesOf(index);
        const qint64 at = m_readBack.Origin() + m_sent;
        RawFile piece = OpenAsAssessed(stamp);
        const bool same = piece.IsOpen();
        const RunOutcome sent = same ? SendInKernel(piece.Descriptor(), bytes) : RunOutcome::Failed;
        if (!same || (sent == RunOutcome::Failed && m_report.problem == JoinReport::Problem::PieceDamaged)) {
            m_report.problem = JoinReport::Problem::None;
            const RunOutcome settled = Settle(0);
            if (settled != RunOutcome::Completed || m_resumeAt)
                return settled; // an earlier piece failed: the output was cut back to it
            if (!CutBackTo(at))
                return Changed(n);
            return SendTurn(n);
        }
        if (sent == RunOutcome::Completed)
            m_readBack.Check(n, at, bytes, expected, [this] { return StopAsked(); });
        return sent;
    }

    // Waits for the checks of pieces sent inside the kernel until at most `atMost` are
    // open. One that failed cuts the output back to where that piece began and sets
    // m_resumeAt: it and the pieces after it are then taken the careful way.
    RunOutcome Settle(size_t atMost)
    {
        const auto failed = m_readBack.Settle(atMost);
        if (StopAsked())
            return RunOutcome::Stopped;
        if (!failed)
            return RunOutcome::Completed;
        if (!CutBackTo(failed->at))
            return Changed(failed->n);
        m_resumeAt = failed->n;
        return RunOutcome::Completed;
    }

    bool CutBackTo(qint64 at)
    {
        if (!m_readBack.CutBackTo(at))
            return false;
        m_sent = at - m_readBack.Origin();
        return true;
    }

    // A write to the output that failed: the reader went away (EPIPE), or the output
    // could not take the bytes (its disk is full, the file size limit).
    RunOutcome OutputFailed(int error)
    {
        m_report.problem
            = error == EPIPE ? JoinReport::Problem::ReaderGone : JoinReport::Problem::OutputFailed;
        m_report.error = error;
        return RunOutcome::Failed;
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
            return OutputFailed(errno);
        }
        m_sums.Add(data, count);
        m_sent += count;
        m_observer.ShowProgress(ProgressPercent(m_sent, m_set.Length()));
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
        if (!m_sums.Any() && !m_kernelRefuses)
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
            if (sent < 0 && (errno == EINVAL || errno == ENOSYS) && before == 0 && !m_readBack.IsOpen()) {
                m_kernelRefuses = true; // an output sendfile cannot write (`>>out`): through the buffer
                return Send(fd, bytes);
            }
            if (sent < 0 && (errno == EPIPE || IsDiskFull(errno)))
                return OutputFailed(errno);
            if (sent <= 0) {
                if (sent == 0)
                    m_report.problem = JoinReport::Problem::PieceDamaged; // cut short meanwhile
                return RunOutcome::Failed;
            }
            m_sent += sent;
            m_observer.ShowProgress(ProgressPercent(m_sent, m_set.Length()));
            if (StopAsked())
                return RunOutcome::Stopped;
        }
        return RunOutcome::Completed;
    }

    // After the last piece: the whole file's lines, when they check anything, against
    // what went.
    RunOutcome CheckWhole()
    {
        if (!NoteWholeChecks(m_set, m_sums.Take(), m_report))
            return RunOutcome::Failed;
        m_report.verified = m_request.verify && m_checkedAll;
        NoteUnchecked(m_set, m_report);
        return RunOutcome::Completed;
    }

    const StreamJoinRequest& m_request;
    const SetAssessment& m_set; // learns through the turns only
    EngineObserver& m_observer;
    JoinReport& m_report;
    std::vector<char> m_buffer;
    WholeSums m_sums; // the whole-file checks, over the bytes sent
    qint64 m_sent = 0;
    bool m_checkedAll = true;
    bool m_kernelRefuses = false; // sendfile cannot write to the output: the buffer it is
    // Pieces sent inside the kernel, checked where they landed.
    OutputReadBack m_readBack;
    std::optional<int> m_resumeAt; // the piece to go on from after the output was cut back
    // The set, in turns, read ahead of them. Last: its reading threads are waited for
    // first.
    SetTurns m_turns;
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
    report.target = set.Files().BaseName();
    if (!AdmitJoin(set, report))
        return RunOutcome::Failed;
    return StreamJoin(request, set, observer, report).Run();
}
