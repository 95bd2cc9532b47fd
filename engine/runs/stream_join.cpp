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
#include <map>
#include <memory>
#include <optional>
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

    // Piece n: checked, then sent; or rebuilt, then sent; or the join ends before it.
    RunOutcome SendPiece(int n)
    {
        if (const auto index = IndexOf(n); index && !m_set.IsDamaged(*index)) {
            RawFile piece = RawFile::OpenForReading(m_set.PathOf(n));
            const qint64 bytes = m_set.BytesOf(*index);
            const QByteArray expected = m_request.verify ? m_set.ExpectedHex(*index) : QByteArray();
            if (expected.isEmpty())
                m_checkedAll = false;
            if (piece.IsOpen()) {
                bool stopped = false;
                if (expected.isEmpty() || HashOf(piece.Descriptor(), bytes, stopped) == expected)
                    return Send(piece.Descriptor(), bytes);
                if (stopped)
                    return RunOutcome::Stopped;
            }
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

    // The SHA-256 of the piece's first `bytes`; empty when it cannot be read whole.
    QByteArray HashOf(int fd, qint64 bytes, bool& stopped)
    {
        Sha256 sum;
        const bool read = ReadRange(
            fd, 0, bytes, [&sum](const char* data, qint64 n) { sum.Add(data, n); },
            [&] { return stopped = StopAsked(); });
        return read ? sum.HexAndReset() : QByteArray();
    }

    // Sends the first `bytes` of fd, feeding the whole file's hash.
    RunOutcome Send(int fd, qint64 bytes)
    {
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
        const QByteArray wholeHex = m_request.verify ? m_set.checks.wholeHex : QByteArray();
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
