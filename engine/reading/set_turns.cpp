/*
 * Hands a set's data pieces out one by one, in order, to a destination that cannot take bytes
 * back. TakeTurn serves a standing piece from the read-ahead, starting the reads for the next two,
 * and compares its hash with LineOf. When a set that rebuilds finds a mismatch, the mismatch goes
 * into the assessment and RebuildLost runs RebuildOnce over every lost piece. If that rebuild
 * fails, the assessment is first asked to take the piece as it stands; otherwise CheckUnsent
 * hashes the later pieces and the rebuild is tried again. m_rebuilt holds the last rebuild's
 * files, and RebuiltTurn hands out their descriptors.
 */
#include "engine/reading/set_turns.h"

#include "engine/pieces/checksums.h"
#include "engine/recovery/rebuilt_files.h"
#include "engine/recovery/recovery_format.h"

#include <algorithm>
#include <utility>

SetTurns::SetTurns(SetAssessment& set, Checked checked, EngineObserver& observer)
    : m_set(set)
    , m_checked(checked)
    , m_observer(observer)
{ }

QByteArray SetTurns::LineOf(int n) const
{
    const auto index = m_set.IndexOf(n);
    // An empty line means one of three things: no piece stands under that number, the piece is
    // known damaged, or this is an unchecked join. Callers use empty to mean both "nothing to
    // check" and "nothing to read ahead".
    if (!index || m_set.IsDamaged(*index) || m_checked == Checked::No)
        return QByteArray();
    return m_set.ExpectedHex(*index);
}

void SetTurns::ReadAhead(int n)
{
    // Skips lost, damaged and unchecked pieces, and numbers past the end: TakeTurn asks for n + 1
    // and n + 2 even on the last turns, and those have no index.
    if (LineOf(n).isEmpty())
        return;
    // Created on the first piece that is checked, so an unchecked join never starts reading
    // threads.
    if (!m_ahead)
        m_ahead.emplace([this] { return StopAsked(); });
    const size_t index = *m_set.IndexOf(n);
    m_ahead->Start(n, m_set.Pieces()[index], m_set.BytesOf(index));
}

void SetTurns::GiveBack(MappedBuffer bytes)
{
    if (m_ahead)
        m_ahead->GiveBack(std::move(bytes));
}

SetTurns::Turn SetTurns::Ending(Turn::Ends why, QString words) const
{
    Turn turn;
    // A stop outranks whatever reason the caller gives, so a rebuild cut short reports Stopped
    // rather than a failure.
    turn.ends = StopAsked() ? Turn::Ends::Stopped : why;
    turn.words = std::move(words);
    return turn;
}

SetTurns::Turn SetTurns::RebuiltTurn(int n)
{
    Turn turn;
    turn.kind = Turn::Kind::Rebuilt;
    turn.rebuiltFd = m_rebuilt.at(n).File().Descriptor();
    const Recovery::Trailer& described = m_set.Described();
    // The length comes from the trailer's file length and piece size, not from the size of the
    // rebuilt file.
    turn.bytes = Recovery::DataPieceLength(described.fileLength, described.pieceSize, n);
    return turn;
}

SetTurns::Turn SetTurns::TakeTurn(int n)
{
    bool asStanding = false;
    if (const auto index = m_set.IndexOf(n); index && !m_set.IsDamaged(*index)) {
        Turn turn;
        turn.index = *index;
        const QByteArray line = LineOf(n);
        if (line.isEmpty()) {
            turn.kind = Turn::Kind::Unchecked;
            return turn;
        }
        ReadAhead(n);
        turn.piece = m_ahead->Take(n);
        // The next two are read and hashed side by side while this one goes.
        ReadAhead(n + 1);
        ReadAhead(n + 2);
        if (StopAsked())
            return Ending(Turn::Ends::Stopped);
        if (turn.piece.hex == line) {
            turn.kind = Turn::Kind::Whole;
            return turn;
        }
        // When the set has no recovery, any mismatch ends as Damaged. When it does, a piece that
        // could not be hashed at all (empty hex) ends as Changed, and only a real mismatch goes on
        // to a rebuild.
        if (!m_set.Rebuilds() || turn.piece.hex.isEmpty())
            return Ending(m_set.Rebuilds() ? Turn::Ends::Changed : Turn::Ends::Damaged);
        // Found damaged on its turn: every lost piece is rebuilt again with it.
        m_set.Learn({SetAssessment::Found::What::PieceDamaged, m_set.Numbers()[*index]});
        m_standingHex[n] = turn.piece.hex;
        m_rebuilt.clear();
        if (auto ended = RebuildLost(n, asStanding))
            return std::move(*ended);
        // The rebuild gave the piece back as it stands: the trailers' line for it was
        // what is damaged, and the piece goes as it was read.
        if (asStanding) {
            turn.kind = Turn::Kind::Whole;
            return turn;
        }
        return RebuiltTurn(n);
    }
    // A lost piece uses the files of the latest rebuild when that rebuild covered it; only
    // otherwise is a new rebuild run.
    if (!m_rebuilt.count(n)) {
        if (auto ended = RebuildLost(n, asStanding))
            return std::move(*ended);
        if (asStanding) // the pieces it gave back stand; nothing rebuilds this one
            return Ending(Turn::Ends::RebuildFailed, m_set.NamesOf({n}).value(0));
    }
    return RebuiltTurn(n);
}

bool SetTurns::CheckUnsent(int from)
{
    bool found = false;
    // Piece numbers are 1-based, so the loop runs up to PieceCount inclusive.
    for (int n = from; n <= static_cast<int>(m_set.PieceCount()); ++n) {
        const QByteArray expected = LineOf(n);
        if (expected.isEmpty())
            continue;
        const size_t index = *m_set.IndexOf(n);
        // Hashed straight from its path, not through the read-ahead.
        const auto hex
            = FileSha256(m_set.Pieces()[index].path, m_set.BytesOf(index), [this] { return StopAsked(); });
        // A stop returns false. RebuildLost then ends with the rebuild's failure, which Ending
        // reports as Stopped.
        if (StopAsked())
            return false;
        if (hex != expected) {
            // Learning the damage takes the piece out of LineOf, and with it out of every later
            // check and rebuild source. Each retry therefore needs a newly damaged piece, which
            // bounds the loop in RebuildLost.
            m_set.Learn({SetAssessment::Found::What::PieceDamaged, m_set.Numbers()[index]});
            found = true;
        }
    }
    return found;
}

std::optional<SetTurns::Turn> SetTurns::RebuildLost(int n, bool& asStanding)
{
    // The loop ends on a successful rebuild, an ending other than RebuildFailed, a piece taken as
    // it stands, or a check that finds no new damage.
    for (;;) {
        auto ended = RebuildOnce();
        if (!ended || ended->ends != Turn::Ends::RebuildFailed)
            return ended;
        // The hashes handed over here come from the failed rebuild. RebuildOnce keeps m_rebuiltHex
        // even when the rebuild fails.
        if (m_set.Learn({.what = SetAssessment::Found::What::RebuiltAsStanding,
                .rebuiltHex = m_rebuiltHex,
                .standingHex = m_standingHex})) {
            // Anything else lost has nothing to rebuild it now.
            if (m_set.TooManyLost())
                return Ending(Turn::Ends::TooManyLost);
            asStanding = true;
            return std::nullopt;
        }
        // Example: rebuilding piece 3 fails, so pieces 4 to 10 are hashed. If piece 7 mismatches,
        // it is learnt as damaged and the rebuild is tried again; if none does, the failure's
        // words end the turn.
        if (!CheckUnsent(n + 1))
            return Ending(ended->ends, ended->words);
    }
}

std::optional<SetTurns::Turn> SetTurns::RebuildOnce()
{
    const std::vector<int> lost = m_set.Lost();
    // Exactly as many recovery payloads are asked for as there are lost pieces.
    const std::vector<int> using_
        = CheckRecoveryPayloads(m_set, static_cast<int>(lost.size()), [this] { return StopAsked(); });
    if (StopAsked())
        return Ending(Turn::Ends::Stopped);
    // Asked only after CheckRecoveryPayloads has run on the set.
    if (m_set.TooManyLost())
        return Ending(Turn::Ends::TooManyLost);
    Recovery::RebuiltFiles rebuilt
        = Recovery::RebuildIntoFiles(m_set.Described(), m_set.DataPaths(), m_set.Base(), using_, lost,
            {.inTurn = [&] { return m_observer.StopRequested(); },
                .anyTime = [&] { return m_observer.StopWithinLoad(); }});
    // Replaces the files of any earlier rebuild, even when this one failed.
    m_rebuilt = std::move(rebuilt.files);
    m_rebuiltHex = std::move(rebuilt.hex);
    using Problem = Recovery::RebuiltFiles::Problem;
    // Only these two problems lead to the retry path in RebuildLost; CannotMake and NoRoom both
    // end the run as NoRoom.
    if (rebuilt.problem == Problem::RebuildFailed || rebuilt.problem == Problem::CannotWrite)
        return Ending(Turn::Ends::RebuildFailed, rebuilt.why);
    if (rebuilt.problem != Problem::None)
        return Ending(Turn::Ends::NoRoom);
    // Each retry rebuilds every lost piece again, so numbers are added only once, in the order
    // they were first rebuilt.
    for (const int number : lost) {
        if (std::find(m_rebuiltNumbers.begin(), m_rebuiltNumbers.end(), number) == m_rebuiltNumbers.end())
            m_rebuiltNumbers.push_back(number);
    }
    return std::nullopt;
}
