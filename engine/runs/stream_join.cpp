#include "engine/runs/stream_join.h"

#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"
#include "engine/recovery/recovery_format.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/runs/engine_observer.h"
#include "engine/sets/set_assessment.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <future>

#include <map>
#include <memory>
#include <optional>
#include <sys/sendfile.h>
#include <vector>

namespace {

class StreamJoin {
public:
    StreamJoin(
        const StreamJoinRequest& request, SetAssessment& set, EngineObserver& observer, JoinReport& report)
        : m_request(request)
        , m_set(set)
        , m_observer(observer)
        , m_report(report)
        , m_buffer(static_cast<size_t>(request.bufferSize))
    { }

    RunOutcome Run()
    {
        const int k = m_set.Rebuilds() ? m_set.recovery->set.k : static_cast<int>(m_set.pieces.size());
        for (int n = 1; n <= k && m_request.verify && !m_set.checks.wholeHex.isEmpty(); ++n) {
            if (const auto index = IndexOf(n); index && m_set.ExpectedHex(*index).isEmpty())
                m_hashWhole = true;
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

    // Starts hashing pieces n and n + 1, each on a thread of its own, unless under
    // way: the checks of the next pieces and the sending of one overlap, and two
    // pieces are hashed side by side.
    void HashAhead(int n)
    {
        for (int m = n; m <= n + 1; ++m) {
            if (m_ahead.count(m) || ExpectedOf(m).isEmpty())
                continue;
            const QString path = m_set.PathOf(m);
            const qint64 bytes = m_set.BytesOf(*IndexOf(m));
            m_ahead.emplace(
                m, std::async(std::launch::async, [this, path, bytes] { return HashOf(path, bytes); }));
        }
    }

    // Piece n's SHA-256, worked out ahead.
    QByteArray TakeHash(int n)
    {
        HashAhead(n);
        QByteArray hex = m_ahead.at(n).get();
        m_ahead.erase(n);
        return hex;
    }

    // Piece n: checked, then sent; or rebuilt, then sent; or the join ends before it.
    RunOutcome SendPiece(int n)
    {
        if (const auto index = IndexOf(n); index && !m_set.IsDamaged(*index)) {
            const qint64 bytes = m_set.BytesOf(*index);
            const QByteArray expected = ExpectedOf(n);
            if (expected.isEmpty())
                m_checkedAll = false;
            const QByteArray found = expected.isEmpty() ? QByteArray() : TakeHash(n);
            HashAhead(n + 1);
            if (StopAsked())
                return RunOutcome::Stopped;
            RawFile piece = RawFile::OpenForReading(m_set.PathOf(n));
            if (piece.IsOpen() && found == expected)
                return Send(piece.Descriptor(), bytes);
            if (!m_set.Rebuilds()) {
                m_report.problem = JoinReport::Problem::PieceDamaged;
                m_report.piece = m_set.NamesOf({n}).value(0);
                return RunOutcome::Failed;
            }
            // Found damaged on its turn: every lost piece is rebuilt again with it.
            m_set.NoteDamaged(*index);
            m_rebuilt.clear();
        }
        if (!m_rebuilt.count(n)) {
            const RunOutcome outcome = RebuildLost();
            if (outcome != RunOutcome::Completed)
                return outcome;
        }
        const Recovery::Trailer& described = m_set.recovery->set;
        return Send(m_rebuilt.at(n)->File().Descriptor(),
            Recovery::DataPieceLength(described.fileLength, described.pieceSize, n));
    }

    // The SHA-256 of the file's first `bytes`; empty when it cannot be read whole or a
    // stop came. (Run on a thread of its own too: the observer's stop checks must be
    // safe from any thread, as for the recovery pieces' coding threads.)
    QByteArray HashOf(const QString& path, qint64 bytes)
    {
        return FileSha256(path, bytes, [this] { return StopAsked(); }).value_or(QByteArray());
    }

    // Sends the first `bytes` of fd: inside the kernel when the whole file's hash is not
    // needed (every piece was checked against its line), else through the buffer,
    // feeding that hash.
    RunOutcome Send(int fd, qint64 bytes)
    {
        if (!m_hashWhole)
            return SendInKernel(fd, bytes);
        for (qint64 at = 0; at < bytes;) {
            const qint64 want = std::min<qint64>(qint64(m_buffer.size()), bytes - at);
            const qint64 got = ReadAllAt(fd, at, m_buffer.data(), want);
            if (got != want) {
                m_report.problem = JoinReport::Problem::PieceDamaged;
                return RunOutcome::Failed;
            }
            if (!WriteAllOn(m_request.outputFd, m_buffer.data(), got)) {
                if (errno == EPIPE)
                    m_report.problem = JoinReport::Problem::ReaderGone;
                return RunOutcome::Failed;
            }
            m_whole.Add(m_buffer.data(), got);
            at += got;
            m_sent += got;
            m_observer.ShowProgress(ProgressPercent(m_sent, m_set.length));
            if (StopAsked())
                return RunOutcome::Stopped;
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

    // Rebuilds every piece lost so far into files of its own (unnamed, beside the set),
    // each checked against its SHA-256 by the rebuild.
    RunOutcome RebuildLost()
    {
        const std::vector<int> lost = m_set.Lost();
        const std::vector<int> using_ = CheckRecoveryPayloads(m_set, static_cast<int>(lost.size()));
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
        const bool rebuilt = Recovery::Rebuild(
            m_set.recovery->set, m_set.DataPaths(), m_set.base, using_, lost,
            [&](int n, qint64 offset, const std::uint8_t* data, qint64 length) {
                return WriteAllAtUnlessZeros(m_rebuilt.at(n)->File().Descriptor(), offset, data, length);
            },
            {.inTurn = [&] { return m_observer.StopRequested(); },
                .anyTime = [&] { return m_observer.StopWithinLoad(); }},
            why);
        if (!rebuilt) {
            m_rebuilt.clear();
            if (StopAsked())
                return RunOutcome::Stopped;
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

    // After the last piece: the whole file's line, when there is one, against what went.
    RunOutcome CheckWhole()
    {
        const QByteArray wholeHex = m_request.verify && m_hashWhole ? m_set.checks.wholeHex : QByteArray();
        if (!wholeHex.isEmpty() && m_whole.HexAndReset() != wholeHex) {
            m_report.problem = JoinReport::Problem::WholeFileDiffers;
            m_report.checks.sidecar = QFileInfo(ChecksumFilePath(m_set.base)).fileName();
            return RunOutcome::Failed;
        }
        m_report.wholeChecked = !wholeHex.isEmpty();
        m_report.verified = m_request.verify && m_checkedAll;
        if (m_set.checked && !m_report.verified && !m_report.wholeChecked) {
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
    Sha256 m_whole;
    qint64 m_sent = 0;
    bool m_checkedAll = true;
    std::map<int, std::unique_ptr<PendingFile>> m_rebuilt; // by piece number, never named
    // Whether the whole file's line is checked: only when not every piece has a line
    // of its own (rebuilt pieces are checked by the rebuild).
    bool m_hashWhole = false;
    // The hashes of the next pieces under way, by number. Last: they are waited for first.
    std::map<int, std::future<QByteArray>> m_ahead;
};

} // namespace

RunOutcome RunJoinToStream(const StreamJoinRequest& request, EngineObserver& observer)
{
    JoinReport scratch;
    JoinReport& report = request.report ? *request.report : scratch;
    report = JoinReport();
    if (request.bufferSize <= 0 || request.outputFd < 0)
        return RunOutcome::Failed;
    SetAssessment set = request.set ? *request.set : AssessSet(request.firstPiece, request.verify);
    report.target = QFileInfo(set.base).fileName();
    if (!AdmitJoin(set, report))
        return RunOutcome::Failed;
    return StreamJoin(request, set, observer, report).Run();
}
