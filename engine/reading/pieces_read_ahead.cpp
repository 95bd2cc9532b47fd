#include "engine/reading/pieces_read_ahead.h"

#include "engine/files/memory_budget.h"
#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"

#include <algorithm>
#include <utility>

namespace {

// How much of a held piece is read between two looks at Stop.
constexpr qint64 kReadWindow = qint64 {4} * 1024 * 1024;

// Runs on the reading thread.
void Read(const PieceStamp& stamp, qint64 bytes, ReadPiece& into, const std::function<bool()>& stop)
{
    RawFile file = RawFile::OpenForReading(stamp.path);
    // Only the file the set was taken with: one put in its place since is not it.
    if (!file.IsOpen() || file.Identity() != stamp.identity)
        return;
    Sha256 sum;
    if (!into.held) {
        if (ReadRange(
                file.Descriptor(), 0, bytes, [&](const char* data, qint64 n) { sum.Add(data, n); }, stop))
            into.hex = sum.HexAndReset();
        return;
    }
    // Straight into the piece's buffer, hashed window by window as it arrives.
    if (!into.bytes.Reserve(bytes))
        return;
    for (qint64 at = 0; at < bytes;) {
        const qint64 want = std::min(kReadWindow, bytes - at);
        if (ReadAllAt(file.Descriptor(), at, into.bytes.Data() + at, want) != want || stop())
            return;
        sum.Add(into.bytes.Data() + at, want);
        at += want;
    }
    into.hex = sum.HexAndReset();
}

} // namespace

PiecesReadAhead::PiecesReadAhead(std::function<bool()> stop)
    : m_stop(std::move(stop))
    , m_holdLimit(MemoryBudget() / 3)
{ }

PiecesReadAhead::~PiecesReadAhead()
{
    // The reading threads ask m_stop: they end first.
    m_ahead.clear();
}

void PiecesReadAhead::Start(int n, const PieceStamp& stamp, qint64 bytes)
{
    if (m_ahead.count(n))
        return;
    ReadPiece into;
    into.held = bytes <= m_holdLimit;
    if (into.held && !m_spare.empty()) {
        into.bytes = std::move(m_spare.back());
        m_spare.pop_back();
    }
    m_ahead.emplace(
        n, std::async(std::launch::async, [stamp, bytes, into = std::move(into), stop = &m_stop]() mutable {
            Read(stamp, bytes, into, *stop);
            return std::move(into);
        }));
}

ReadPiece PiecesReadAhead::Take(int n)
{
    ReadPiece piece = m_ahead.at(n).get();
    m_ahead.erase(n);
    return piece;
}

void PiecesReadAhead::GiveBack(MappedBuffer bytes)
{
    m_spare.push_back(std::move(bytes));
}
