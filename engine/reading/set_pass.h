#pragma once

// The one pass over a set's pieces that every front reads a set by: every piece that
// stands there (and is not known damaged) is opened as the very file the set was
// assessed with and checked against the line the assessment gives it. Where the bytes
// go is what differs: into their places in the joined file (inside the kernel, extents
// shared where the file system can) or nowhere (verify and repair only read; repair
// keeps the files it read open, to make recovery pieces from the very bytes it
// checked), both checked in the same pass (Run, piece_checks.h); or into a pipe, which
// cannot take bytes back: it takes the pieces in their turns (set_turns.h).
// The progress runs over the set's bytes, and on over the work found on the way.

#include "engine/files/byte_copier.h"
#include "engine/files/raw_file.h"
#include "engine/reading/piece_checks.h"
#include "engine/sets/set_assessment.h"
#include "engine/work/engine_observer.h"
#include "engine/work/load_loop.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The piece `stamp` names, open for reading when it is still the very file the set was
// assessed with, unchanged since; closed otherwise.
RawFile OpenAsAssessed(const PieceStamp& stamp);

class SetPass {
public:
    // Where the pieces' bytes go.
    struct Into {
        int fd = -1; // the joined file, each piece at its place; -1: nowhere
    };
    // Whether the files read stay open afterwards (TakeFiles).
    enum class KeepFiles { No, Yes };

    SetPass(const SetAssessment& set, Into into, qint64 bufferSize, qint64 total, EngineObserver& observer,
        KeepFiles keep = KeepFiles::No);

    // What a piece found damaged on the way does: end the pass (a plain join), or let
    // it go on (a set with recovery pieces rebuilds it; verify and repair say so).
    enum class Damage { Ends, GoesOn };

    // Moves every piece of the set that is not known damaged, in order, each checked
    // by `checks` as it goes. Completed when every piece was moved; Failed when a copy
    // failed (LastError says why), when a piece is not the file assessed or could not
    // be read again, or (Damage::Ends) failed its check. A pass that goes nowhere
    // notes a piece it cannot open as the file assessed or read (Unopened) and goes
    // on. The assessment is read while the pass runs: what the run learns goes in
    // after it.
    RunOutcome Run(PieceChecks& checks, Damage damage);

    // The pieces that could not be opened as the files assessed, or read whole, by
    // index (a pass that goes nowhere goes on without them).
    const std::vector<size_t>& Unopened() const { return m_unopened; }
    // The system's error number of the copy that failed, when one did.
    int LastError() const { return m_copier.LastError(); }
    // The files read, by index (closed for those not read), with KeepFiles::Yes.
    std::vector<RawFile> TakeFiles() { return std::move(m_files); }

    // The progress runs over the set's bytes as they are read and rebuilt into
    // place. When more work turns up on the way (a second read of the pieces, the
    // joined file read back), RemainingWork says how much is left in all, and the bar
    // goes on from where it stands to 100 over it: it never goes back, and a run that
    // succeeds ends at 100.
    void RemainingWork(qint64 bytes);
    // `bytes` more done; from the run's thread, or the coding thread whose turn it is.
    void Advance(qint64 bytes) { ShowDone(m_done + bytes); }
    void ShowDone(qint64 done);

    bool StopRequested() const { return m_observer.StopRequested(); }
    bool StopWithinLoad() const { return m_observer.StopWithinLoad(); }

private:
    RunOutcome MovePiece(size_t index, PieceChecks& checks, Damage damage);
    // Reads [0, bytes) of `fd`, the current piece, load by load, and hands each load to
    // the checks (which read it again from the page cache): one reader goes first, in
    // order, whatever the checks. False when the piece could not be read.
    bool ReadOnly(int fd, qint64 bytes, PieceChecks& checks, bool& stopped);
    int Percent(qint64 extra) const;

    const SetAssessment& m_set;
    Into m_into;
    qint64 m_buffer;
    qint64 m_left; // the work, in bytes, since the bar stood at m_floor
    ByteCopier m_copier;
    LoadLoop m_loop;
    EngineObserver& m_observer;
    KeepFiles m_keep;
    std::vector<RawFile> m_files;
    std::vector<size_t> m_unopened;
    std::vector<char> m_readBuffer; // a pass that goes nowhere reads into it
    qint64 m_done = 0; // of m_left
    int m_floor = 0;
};

// An observer for runs whose caller gives only a stop test (verify, repair): no
// progress is shown, and the test is asked between loads and within them.
class StopTestObserver : public EngineObserver {
public:
    explicit StopTestObserver(std::function<bool()> stop)
        : m_stop(std::move(stop))
    { }
    void ShowProgress(int) override { }
    bool StopRequested() override { return m_stop && m_stop(); }
    bool StopWithinLoad() override { return m_stop && m_stop(); }
    void NotifyUser(const QString&) override { }

private:
    std::function<bool()> m_stop;
};
