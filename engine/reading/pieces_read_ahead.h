#pragma once

// The join into a stream reads the next pieces while one is sent, each on a thread of
// its own: a piece is held in memory when three such pieces fit in the memory budget
// (the one sent and two read meanwhile), so that it is read once and what is sent is
// exactly what was hashed; a larger piece is only hashed, and must be hashed again as
// it is sent.

#include "engine/files/mapped_buffer.h"
#include "engine/sets/set_assessment.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <future>
#include <map>
#include <vector>

// A piece read for its turn: its SHA-256 as read, and its bytes when they were held.
struct ReadPiece {
    MappedBuffer bytes; // the piece, when held; its memory is reused
    QByteArray hex; // empty when it could not be read whole, was replaced, or a stop came
    bool held = false;
};

class PiecesReadAhead {
public:
    // `stop` is asked from the reading threads, between windows of a few MiB.
    explicit PiecesReadAhead(std::function<bool()> stop);
    ~PiecesReadAhead();
    PiecesReadAhead(const PiecesReadAhead&) = delete;
    PiecesReadAhead& operator=(const PiecesReadAhead&) = delete;

    // Starts reading piece n, the file `stamp` names, `bytes` long, unless it is under way.
    void Start(int n, const PieceStamp& stamp, qint64 bytes);
    // Piece n as read (Start must have been called), once its thread is done.
    ReadPiece Take(int n);
    // A held piece's memory, once its bytes were sent: the next piece read takes it.
    void GiveBack(MappedBuffer bytes);

private:
    std::function<bool()> m_stop;
    qint64 m_holdLimit;
    std::vector<MappedBuffer> m_spare;
    std::map<int, std::future<ReadPiece>> m_ahead; // by piece number
};
