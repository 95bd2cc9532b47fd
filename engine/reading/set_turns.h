#pragma once

// The set read for a destination that takes the bytes in order and cannot take them
// back (a pipe): the pieces are handed out one by one, each in its turn, and each is
// whole and checked before it is handed out. A piece that stands there is read ahead,
// two beyond the one in its turn, each on a thread of its own (pieces_read_ahead.h),
// held in memory when it fits, and checked against the line the assessment gives it.
// A piece that is lost, or found damaged on its turn, is rebuilt from the recovery
// pieces before its turn, together with every other piece lost so far, into files of
// its own beside the set; when that rebuild fails while pieces still to come have not
// been checked, they are checked first (as a join into a file would have on its way)
// and the rebuild is tried again without the ones found damaged. What is found goes
// into the assessment through its door as it is found: a turn cannot wait for the end.

#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/reading/pieces_read_ahead.h"
#include "engine/sets/set_assessment.h"
#include "engine/work/engine_observer.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class SetTurns {
public:
    // Whether the pieces are checked against the lines the assessment gives them (off
    // only for an unchecked join). The observer's stop tests are asked from the
    // reading threads too.
    enum class Checked { No, Yes };
    SetTurns(SetAssessment& set, Checked checked, EngineObserver& observer);

    struct Turn {
        enum class Kind {
            Whole, // it stands there, read whole as the file assessed, matching its line
            Unchecked, // it stands there, and nothing checks it: the destination reads it
            Rebuilt, // rebuilt, and checked by the rebuild: `rebuiltFd`, `bytes` long
            Ends, // the destination takes nothing more: `ends` says why
        };
        enum class Ends {
            Stopped,
            Damaged, // it fails its check and nothing rebuilds it
            Changed, // it is no longer the file assessed, or could not be read whole
            TooManyLost,
            RebuildFailed, // `words` names the file at fault (the rebuild's words)
            NoRoom, // no room beside the set for a rebuilt piece
        };
        Kind kind = Kind::Ends;
        Ends ends = Ends::Stopped;
        size_t index = 0; // in the set's pieces (Whole, Unchecked)
        ReadPiece piece; // Whole: its SHA-256 as read, and its bytes when held
        int rebuiltFd = -1;
        qint64 bytes = 0;
        QString words;
    };
    // Piece n, in its turn (1 first; every turn in order).
    Turn TakeTurn(int n);
    // A held piece's memory, once its bytes went: the next piece read takes it.
    void GiveBack(MappedBuffer bytes);
    // The line piece n is checked against when it stands there and is not known to be
    // damaged; empty when nothing checks it.
    QByteArray LineOf(int n) const;
    // The pieces rebuilt so far, by number, in the order they were first rebuilt.
    const std::vector<int>& Rebuilt() const { return m_rebuiltNumbers; }

private:
    void ReadAhead(int n);
    Turn Ending(Turn::Ends why, QString words = QString()) const;
    Turn RebuiltTurn(int n);
    // Rebuilds every piece lost so far, before piece n's turn: nothing when it did,
    // else why the destination takes nothing more. `asStanding` is set when the
    // rebuild gave a piece found damaged on its turn back as it stands.
    std::optional<Turn> RebuildLost(int n, bool& asStanding);
    std::optional<Turn> RebuildOnce();
    // Checks the pieces after n that stand there against their lines; true when one
    // more was found damaged.
    bool CheckUnsent(int from);
    bool StopAsked() const { return m_observer.StopRequested() || m_observer.StopWithinLoad(); }

    SetAssessment& m_set;
    Checked m_checked;
    EngineObserver& m_observer;
    std::map<int, PendingFile> m_rebuilt; // by piece number, never named
    std::vector<int> m_rebuiltNumbers;
    // What the last rebuild gave each piece, and what pieces found damaged on their
    // turn had, by number.
    std::map<int, QByteArray> m_rebuiltHex;
    std::map<int, QByteArray> m_standingHex;
    // The pieces read ahead of their turns. Last: its threads are waited for first.
    std::optional<PiecesReadAhead> m_ahead;
};
