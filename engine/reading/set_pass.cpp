/*
 * Walks a set's undamaged pieces in order, either only reading each one or copying it to its place
 * in the output through the loop, and feeds every load to the piece checks. A piece that cannot be
 * opened or read is noted in m_unopened on a read-only pass but fails a copying one. Progress is a
 * percentage scaled above a floor.
 */
#include "engine/reading/set_pass.h"

#include "engine/files/whole_range.h"

#include <algorithm>

SetPass::SetPass(const SetAssessment& set, Into into, qint64 bufferSize, qint64 total,
    EngineObserver& observer, KeepFiles keep)
    : m_set(set)
    , m_into(into)
    , m_buffer(bufferSize)
    , m_left(total)
    , m_copier(bufferSize)
    , m_loop(m_copier, observer)
    , m_observer(observer)
    , m_keep(keep)
{
    if (keep == KeepFiles::Yes)
        m_files.resize(set.Pieces().size());
}

RawFile OpenAsAssessed(const PieceStamp& stamp)
{
    RawFile piece = RawFile::OpenForReading(stamp.path);
    // A file put in the piece's place since it was assessed has another identity and yields a
    // closed RawFile.
    if (piece.IsOpen() && piece.Identity() == stamp.identity && StillSame(stamp))
        return piece;
    return RawFile();
}

RunOutcome SetPass::Run(PieceChecks& checks, Damage damage)
{
    for (size_t index = 0; index < m_set.Pieces().size(); ++index) {
        if (m_set.IsDamaged(index))
            continue;
        const RunOutcome outcome = MovePiece(index, checks, damage);
        if (outcome != RunOutcome::Completed)
            return outcome;
    }
    return RunOutcome::Completed;
}

void SetPass::RemainingWork(qint64 bytes)
{
    // The floor is taken from the progress so far before m_done and m_left are replaced, so the
    // bar never moves back.
    m_floor = Percent(0);
    m_done = 0;
    m_left = bytes;
}

void SetPass::ShowDone(qint64 done)
{
    m_done = done;
    m_observer.ShowProgress(Percent(0));
}

int SetPass::Percent(qint64 extra) const
{
    // Maps ProgressPercent's 0 to 100 onto the span from m_floor to 100: with a floor of 40 and a
    // result of 50, 40 + 60 * 50 / 100 = 70.
    return m_floor + (100 - m_floor) * ProgressPercent(m_done + extra, m_left) / 100;
}

bool SetPass::ReadOnly(int fd, qint64 bytes, PieceChecks& checks, bool& stopped)
{
    m_readBuffer.resize(static_cast<size_t>(std::min(m_buffer, bytes)));
    for (qint64 at = 0; at < bytes;) {
        const qint64 count = std::min(m_buffer, bytes - at);
        if (ReadAllAt(fd, at, m_readBuffer.data(), count) != count)
            return false;
        checks.Add(at, count);
        at += count;
        m_done += count;
        m_observer.ShowProgress(Percent(0));
        if (m_observer.StopRequested() || m_observer.StopWithinLoad()) {
            // Returning true with stopped set lets the caller tell a stop apart from a failed
            // read.
            stopped = true;
            return true;
        }
    }
    return true;
}

RunOutcome SetPass::MovePiece(size_t index, PieceChecks& checks, Damage damage)
{
    RawFile piece = OpenAsAssessed(m_set.Pieces()[index]);
    if (!piece.IsOpen()) {
        // When copying, a piece left out would leave a gap in the output, so the run fails.
        if (m_into.fd >= 0)
            return RunOutcome::Failed;
        m_unopened.push_back(index);
        return RunOutcome::Completed;
    }
    const qint64 bytes = m_set.BytesOf(index);
    bool stopped = false;
    checks.BeginPiece(index, piece.Descriptor());
    bool done = false;
    if (m_into.fd < 0) {
        if (!ReadOnly(piece.Descriptor(), bytes, checks, stopped)) {
            checks.DropPiece(); // its check says nothing: the pass goes on without it
            m_unopened.push_back(index);
            return RunOutcome::Completed;
        }
    } else {
        done = m_loop.Run(
            piece.Descriptor(), 0, m_into.fd, m_set.PlaceOf(index), bytes, m_buffer, stopped,
            [&](qint64 at, qint64 count) {
                m_done += count;
                checks.Add(at, count);
                // The verdict after each load: with Damage::GoesOn only a failed re-read turns it
                // false; otherwise any failed check does.
                return damage == Damage::GoesOn ? !checks.Unreadable() : !checks.Failed();
            },
            [&](qint64 extra) { return Percent(extra); });
    }
    if (m_into.fd >= 0 && !done)
        return RunOutcome::Failed;
    if (stopped) {
        checks.Abandon(); // the piece was cut short: its hash says nothing
        return RunOutcome::Stopped;
    }
    checks.EndPiece();
    if (m_keep == KeepFiles::Yes)
        m_files[index] = std::move(piece);
    m_observer.ShowProgress(Percent(0));
    // The checks run on workers, so this sees only the damage whose tasks have already run.
    if (damage == Damage::Ends && checks.FirstDamaged())
        return RunOutcome::Failed;
    if (m_observer.StopRequested()) {
        checks.Abandon();
        return RunOutcome::Stopped;
    }
    return RunOutcome::Completed;
}
