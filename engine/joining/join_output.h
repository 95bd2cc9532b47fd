#pragma once

// The joined file under way, for the join's own files: the set's one pass into it, and
// what the report says when that pass fails.

#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/joining/join_report.h"
#include "engine/reading/piece_checks.h"
#include "engine/reading/set_pass.h"
#include "engine/sets/set_assessment.h"
#include "engine/work/engine_observer.h"
#include "engine/work/load_loop.h"

#include <cerrno>

namespace JoinParts {

// Gives the joined file its full length (a hole at the end of a sparse set stays a
// hole); a full disk is said as such.
inline bool ExtendJoined(RawFile& joined, qint64 length, JoinReport& report)
{
    if (joined.ExtendTo(length))
        return true;
    if (IsDiskFull(errno)) {
        report.problem = JoinReport::Problem::NoRoom;
        report.error = errno;
    }
    return false;
}

// The first piece found damaged so far, in the report; false when none is.
inline bool NoteDamagedPiece(PieceChecks& checks, const SetAssessment& set, JoinReport& report)
{
    const auto first = checks.FirstDamaged();
    if (!first)
        return false;
    report.problem = JoinReport::Problem::PieceDamaged;
    report.piece = SetFiles::NameOf(set.Pieces()[*first].path);
    return true;
}

// The joined file under way: the one pass over the set's pieces into their places,
// and the progress over the set's bytes.
class JoinOutput {
public:
    JoinOutput(PendingFile& joined, const SetAssessment& set, qint64 bufferSize, EngineObserver& observer,
        JoinReport& report)
        : m_joined(joined)
        , m_set(set)
        , m_pass(set, {joined.File().Descriptor()}, bufferSize, set.Length(), observer)
        , m_report(report)
    { }

    // Copies every piece of the set to its place in the joined file, in order, each
    // checked as it goes; pieces already known to be damaged are left for the rebuild.
    // Completed when every piece was copied whole.
    RunOutcome CopyPieces(PieceChecks& checks, SetPass::Damage damage)
    {
        const RunOutcome outcome = m_pass.Run(checks, damage);
        if (outcome != RunOutcome::Failed)
            return outcome;
        // A damaged piece found meanwhile is the reason; otherwise the copy's own.
        const bool blamed = damage == SetPass::Damage::Ends && NoteDamagedPiece(checks, m_set, m_report);
        if (!blamed && IsDiskFull(m_pass.LastError())) {
            m_report.problem = JoinReport::Problem::NoRoom;
            m_report.error = m_pass.LastError();
        }
        return outcome;
    }

    // The progress (SetPass): more work found on the way, and work done.
    void RemainingWork(qint64 bytes) { m_pass.RemainingWork(bytes); }
    void Advance(qint64 bytes) { m_pass.Advance(bytes); }
    void ShowDone(qint64 done) { m_pass.ShowDone(done); }

    int Descriptor() const { return m_joined.File().Descriptor(); }
    RawFile& File() { return m_joined.File(); }
    bool StopRequested() const { return m_pass.StopRequested(); }
    bool StopWithinLoad() const { return m_pass.StopWithinLoad(); }

private:
    PendingFile& m_joined;
    const SetAssessment& m_set;
    SetPass m_pass;
    JoinReport& m_report;
};

} // namespace JoinParts
