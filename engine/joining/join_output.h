#pragma once

// The joined file under way, for the join's own files: the copy of the pieces to their
// places, each hashed as it goes, and the progress over the set's bytes.

#include "engine/files/byte_copier.h"
#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/joining/join_hashing.h"
#include "engine/joining/join_run.h"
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

// What both joins share: the joined file under way, the copier and its load loop, and
// the progress over the set's bytes.
class JoinOutput {
public:
    JoinOutput(
        PendingFile& joined, qint64 bufferSize, qint64 total, EngineObserver& observer, JoinReport& report)
        : m_joined(joined)
        , m_buffer(bufferSize)
        , m_left(total)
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
        for (size_t index = 0; index < set.Pieces().size(); ++index) {
            if (set.IsDamaged(index))
                continue;
            const RunOutcome outcome = CopyPiece(set, index, hashing, damage);
            if (outcome != RunOutcome::Completed)
                return outcome;
        }
        return RunOutcome::Completed;
    }

    // The progress runs over the set's bytes as they are copied and rebuilt into
    // place. When more work turns up on the way (a second read of the pieces, the
    // joined file read back), RemainingWork says how much is left in all, and the bar
    // goes on from where it stands to 100 over it: it never goes back, and a join that
    // succeeds ends at 100.
    void RemainingWork(qint64 bytes)
    {
        m_floor = Percent(0);
        m_done = 0;
        m_left = bytes;
    }
    // `bytes` more done; from the run's thread, or the coding thread whose turn it is.
    void Advance(qint64 bytes) { ShowDone(m_done + bytes); }
    void ShowDone(qint64 done)
    {
        m_done = done;
        m_observer.ShowProgress(Percent(0));
    }

    int Descriptor() const { return m_joined.File().Descriptor(); }
    RawFile& File() { return m_joined.File(); }
    bool StopRequested() const { return m_observer.StopRequested(); }
    bool StopWithinLoad() const { return m_observer.StopWithinLoad(); }

private:
    RunOutcome CopyPiece(const SetAssessment& set, size_t index, JoinHashing& hashing, Damage damage)
    {
        const PieceStamp& stamp = set.Pieces()[index];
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
                m_done += count;
                hashing.Add(at, count);
                return damage == Damage::Rebuilt ? !hashing.Unreadable() : !hashing.Failed();
            },
            [&](qint64 extra) { return Percent(extra); });
        if (!done) {
            // A damaged piece found meanwhile is the reason; otherwise the copy's own.
            const bool blamed = damage == Damage::Ends && hashing.DamagedPiece(set.Pieces(), m_report);
            if (!blamed && IsDiskFull(m_copier.LastError())) {
                m_report.problem = JoinReport::Problem::NoRoom;
                m_report.error = m_copier.LastError();
            }
            return RunOutcome::Failed;
        }
        if (stopped) {
            hashing.Abandon(); // the piece was cut short: its hash says nothing
            return RunOutcome::Stopped; // the pending file goes; an older file stays as it was
        }
        hashing.EndPiece();
        piece.Close();
        m_observer.ShowProgress(Percent(0));
        if (damage == Damage::Ends && hashing.DamagedPiece(set.Pieces(), m_report))
            return RunOutcome::Failed;
        if (m_observer.StopRequested()) {
            hashing.Abandon();
            return RunOutcome::Stopped;
        }
        return RunOutcome::Completed;
    }

    int Percent(qint64 extra) const
    {
        return m_floor + (100 - m_floor) * ProgressPercent(m_done + extra, m_left) / 100;
    }

    PendingFile& m_joined;
    qint64 m_buffer;
    qint64 m_left; // the work, in bytes, since the bar stood at m_floor
    ByteCopier m_copier;
    LoadLoop m_loop;
    EngineObserver& m_observer;
    JoinReport& m_report;
    qint64 m_done = 0; // of m_left
    int m_floor = 0;
};

} // namespace JoinParts
