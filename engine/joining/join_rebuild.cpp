#include "engine/joining/join_rebuild.h"

#include "engine/files/memory_budget.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"
#include "engine/recovery/recovery_pieces.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <cerrno>

namespace JoinParts {

namespace {

// Whether the joined file must be read back for its whole-file checks after pieces
// were rebuilt into it: only when the checksum file gives no piece lines. When it
// does, every piece copied and rebuilt matched its line, which the split wrote
// together with the whole file's.
bool ReadBackAfterRebuild(const SetAssessment& set)
{
    return set.HasWholeChecks() && !set.Checks().ChecksPieces();
}

// Reads the file put together back once and works out its whole-file checks;
// nothing on a read error or a stop (or when it cannot take its length: the report
// says why).
std::optional<WholeValues> ReadBackWhole(const SetAssessment& set, JoinOutput& output, JoinReport& report)
{
    if (!ExtendJoined(output.File(), set.Length(), report))
        return std::nullopt;
    WholeSums sums(set.Checks().wholeHex.isEmpty() ? WholeSums::Sha::No : WholeSums::Sha::Yes,
        set.CrcApplies() ? WholeSums::Crc::Yes : WholeSums::Crc::No);
    output.RemainingWork(set.Length());
    if (!ReadRange(
            output.Descriptor(), 0, set.Length(),
            [&](const char* data, qint64 n) {
                sums.Add(data, n);
                output.Advance(n);
            },
            [&output] { return output.StopWithinLoad(); }))
        return std::nullopt;
    return sums.Take();
}

// Reads the file put together back once and checks it against the whole-file checks;
// false, with the report saying which failed, when one does (or on a read error).
bool MatchesWholeChecks(const SetAssessment& set, JoinOutput& output, JoinReport& report)
{
    const auto whole = ReadBackWhole(set, output, report);
    return whole && NoteWholeChecks(set, *whole, report);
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
        if (overwrite ? WriteAllAt(m_fd, at, data, length) : WriteAllAtUnlessZeros(m_fd, at, data, length)) {
            m_written += length;
            return true;
        }
        m_error = errno;
        return false;
    }

    // The bytes written so far, zeros left as holes too.
    qint64 Written() const { return m_written; }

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
    std::atomic<qint64> m_written {0};
};

// Rebuilds the lost pieces into their places in the joined file. A full disk is said
// as such, never blamed on a piece.
// `copied`: those of them whose damaged bytes were copied into their places.
RunOutcome RebuildInto(SetAssessment& set, const std::vector<int>& lost, const std::vector<int>& copied,
    JoinOutput& output, JoinReport& report)
{
    const std::vector<int> using_ = CheckRecoveryPayloads(set, static_cast<int>(lost.size()),
        [&output] { return output.StopRequested() || output.StopWithinLoad(); });
    if (output.StopRequested() || output.StopWithinLoad())
        return RunOutcome::Stopped;
    if (NoteTooManyLost(set, report))
        return RunOutcome::Failed;
    RebuiltBytesOut out(output, set.Described().pieceSize, copied);
    // A second read of the pieces, about the file's length, and the file read back
    // after it when that is what checks it: the bar counts the read by the share of
    // the rebuilt bytes written.
    output.RemainingWork(ReadBackAfterRebuild(set) ? 2 * set.Length() : set.Length());
    double lostBytes = 0;
    const Recovery::Trailer& described = set.Described();
    for (const int n : lost)
        lostBytes += double(Recovery::DataPieceLength(described.fileLength, described.pieceSize, n));
    QString why;
    std::map<int, QByteArray> rebuiltHex;
    const bool rebuilt = Recovery::Rebuild(
        set.Described(), set.DataPaths(), set.Base(), using_, lost,
        [&out](int n, qint64 offset, const std::uint8_t* data, qint64 length) {
            return out.Write(n, offset, data, length);
        },
        {.inTurn =
                [&] {
                    output.ShowDone(
                        qint64(double(set.Length()) * double(out.Written()) / std::max(lostBytes, 1.0)));
                    return output.StopRequested();
                },
            .anyTime = [&] { return output.StopWithinLoad(); }},
        why, &rebuiltHex);
    output.ShowDone(qint64(double(set.Length()) * double(out.Written()) / std::max(lostBytes, 1.0)));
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
        if (set.Learn({.what = SetAssessment::Found::What::RebuiltAsStanding,
                .rebuiltHex = rebuiltHex,
                .standingHex = standing}))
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
    const qint64 payload = std::max<qint64>(set.Described().payloadLength, 1);
    return qint64(set.Lost().size()) <= MemoryBudget() / payload;
}

// Puts the pieces the pass rebuilt in their places, each checked against its line.
RunOutcome DeliverRebuilt(const SetAssessment& set, const Recovery::RebuildInMemory& rebuild,
    JoinOutput& output, JoinReport& report)
{
    RebuiltBytesOut out(output, set.Described().pieceSize);
    QString why;
    const bool delivered = rebuild.Deliver(
        [&out](int n, const std::uint8_t* data, qint64 length) { return out.Write(n, 0, data, length); },
        set.Base(), why);
    output.Advance(out.Written()); // the lost pieces' places, counted in the set's bytes
    return out.End(delivered, set.NamesOf(set.Lost()), why, report);
}

// The recovery pieces a rebuild of the pieces lost now would use: as many as are lost,
// those already known whole first.
std::vector<int> RecoveryToUse(const SetAssessment& set)
{
    const size_t wanted = set.Lost().size();
    std::vector<int> using_;
    for (const int n : set.WholeRecovery()) {
        if (using_.size() < wanted)
            using_.push_back(n);
    }
    for (const int n : set.UsableRecovery()) {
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
        auto rebuild = Recovery::RebuildInMemory::Make(set.Described(), set.Lost(), using_, MemoryBudget());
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
    lines.pieceHex = set.PieceLines();
    if (inOrder) {
        lines.wholeHex = set.Checks().wholeHex;
        if (set.CrcApplies())
            lines.crc = set.Checks().crc;
    }
    return lines;
}

// Every piece is there and only the recovery pieces call some damaged: when the
// whole-file checks vouch for the pieces as they are, the recovery pieces describe
// another cut (the assessment learns so) and the join is complete. The outcome when
// that decides it.
std::optional<RunOutcome> AsTheyAre(
    SetAssessment& set, bool inOrder, PieceChecks& checks, JoinOutput& output, JoinReport& report)
{
    JoinReport asTheyAre = report;
    const auto whole
        = inOrder && checks.ChecksWhole() ? checks.TakeWhole() : ReadBackWhole(set, output, asTheyAre);
    if (whole
        && set.Learn(
            {.what = SetAssessment::Found::What::OtherCut, .whole = *whole, .everyPieceRead = true})) {
        NoteWholeChecks(set, *whole, report);
        for (const Recovery::Distrusted& other : set.Distrusted()) {
            if (other.why == Recovery::Distrust::OtherCut)
                report.setAside << other.name;
        }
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

} // namespace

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
    PieceChecks checks(lines, PieceChecks::Whole::Always, inPass.get(), &set.Numbers());
    const RunOutcome copied = output.CopyPieces(checks, SetPass::Damage::GoesOn);
    if (copied != RunOutcome::Completed)
        return copied;
    const PieceChecks::Found found = checks.Finish();
    if (!found.unreadable.empty())
        return RunOutcome::Failed;
    std::vector<int> overwritten; // pieces found damaged, whose bytes were copied to their places
    for (const auto& [index, hex] : found.damaged) {
        set.Learn({SetAssessment::Found::What::PieceDamaged, set.Numbers()[index]});
        overwritten.push_back(set.Numbers()[index]);
    }
    // A piece that appeared past the set meanwhile: the set may not be the one taken.
    // (One another user could have put there is not the set's.)
    if (const QString past = set.PathOf(set.Described().k + 1); ItemExists(past) && set.Trusts(past))
        return RunOutcome::Failed;
    const std::vector<int> lost = set.Lost();
    if (lost.empty()) {
        if (!NoteWholeChecks(set, checks.TakeWhole(), report))
            return RunOutcome::Failed;
        report.verified = true;
        return RunOutcome::Completed;
    }
    if (set.Missing().empty() && set.Lost().size() == overwritten.size() && set.HasWholeChecks()) {
        if (const auto decided = AsTheyAre(set, inOrder, checks, output, report))
            return *decided;
    }
    // A piece found damaged on the way fed the decoder wrong bytes: then a second read.
    const RunOutcome outcome = inPass && overwritten.empty()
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

} // namespace JoinParts
