#pragma once

// The checks a pass over a set works out as it goes (set_pass.h): each piece against
// its line, the whole file's SHA-256 and CRC-32 in order, and a rebuild in memory fed
// with the survivors. Each runs on a worker that reads the piece again through a
// descriptor of its own, right after the pass moved it (from the page cache).

#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/set_checksums.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/sets/whole_sums.h"
#include "engine/work/hash_workers.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class PieceChecks {
public:
    // Whether the whole file's line is checked too when every piece has a line: a
    // plain join trusts the piece lines, written by the same split; a join that copies
    // a set with recovery pieces in order, and a look at every byte of a set (verify),
    // check it.
    enum class Whole { WhenNoPieceLines, Always };

    // `lines`: each piece's, by its index in the pass (an empty one checks nothing),
    // the whole file's and the CRC file's. `rebuild`, when given, is fed every piece
    // read whole (numbers[index] gives its number in the set) by a worker of its own.
    explicit PieceChecks(const SetChecksums& lines, Whole whole = Whole::WhenNoPieceLines,
        Recovery::RebuildInMemory* rebuild = nullptr, const std::vector<int>* numbers = nullptr)
        : m_lines(lines)
        , m_rebuild(rebuild)
        , m_numbers(numbers)
    {
        int next = 0;
        if (lines.ChecksPieces()) {
            m_pieceWorkers = 2;
            next = 2;
        }
        if (lines.ChecksWholeOnly() || (whole == Whole::Always && !lines.wholeHex.isEmpty()))
            m_wholeWorker = next++;
        if (lines.crc)
            m_crcWorker = next++;
        if (rebuild)
            m_rebuildWorker = next++;
        // The payloads in memory leave the page cache less room.
        if (next > 0)
            m_workers.emplace(next, rebuild ? HashWorkers::kMaxAheadWithLittleCache : HashWorkers::kMaxAhead);
    }

    // Whether anything is checked at all (else nothing needs the bytes read).
    bool Any() const { return m_workers.has_value(); }

    // The piece at `index` is about to be read from `fd`.
    void BeginPiece(size_t index, int fd)
    {
        m_index = index;
        if (!m_workers)
            return;
        // The descriptor stays open until the last task reading it is done.
        m_fd = SharedDuplicate(fd);
    }

    // After each load: [at, at + bytes) of the current piece.
    void Add(qint64 at, qint64 bytes)
    {
        if (!m_workers)
            return;
        if (m_pieceWorkers > 0) {
            Sha256& sum = m_pieceSums[m_index % 2];
            Post(
                static_cast<int>(m_index % 2), at, bytes, [&sum](const char* d, qint64 n) { sum.Add(d, n); });
        }
        if (m_wholeWorker >= 0)
            Post(m_wholeWorker, at, bytes, [this](const char* d, qint64 n) { m_whole.Add(d, n); });
        if (m_crcWorker >= 0)
            Post(m_crcWorker, at, bytes, [this](const char* d, qint64 n) { m_crc = Crc32(m_crc, d, n); });
        if (const int source = RebuildSource(); source >= 0) {
            Post(m_rebuildWorker, at, bytes, [this, source](const char* d, qint64 n) {
                m_rebuild->Decoder().Feed(source, reinterpret_cast<const std::uint8_t*>(d), n);
            });
        }
        m_workers->WaitForRoom();
    }

    // The current piece was read whole: its hash is compared with its line. Never
    // called for a piece cut short by Stop or a failure, whose hash says nothing.
    void EndPiece()
    {
        if (const int source = RebuildSource(); source >= 0)
            m_workers->Post(m_rebuildWorker, 0, [this, source] { m_rebuild->Decoder().EndSource(source); });
        if (m_pieceWorkers == 0)
            return;
        const size_t index = m_index;
        m_workers->Post(static_cast<int>(index % 2), 0, [this, index] {
            const QByteArray hex = m_pieceSums[index % 2].HexAndReset();
            const QByteArray& line = index < m_lines.pieceHex.size() ? m_lines.pieceHex[index] : m_noLine;
            if (line.isEmpty() || hex == line)
                return;
            std::lock_guard<std::mutex> lock(m_damageMutex);
            m_damagedHex[index] = hex;
            m_damaged = true;
        });
    }

    // The current piece could not be read whole (by the pass itself): its check is
    // dropped, and it counts as one that could not be read.
    void DropPiece()
    {
        const size_t index = m_index;
        {
            std::lock_guard<std::mutex> lock(m_damageMutex);
            m_unreadableAt.insert(index);
        }
        m_unreadable = true;
        if (m_pieceWorkers > 0)
            m_workers->Post(
                static_cast<int>(index % 2), 0, [this, index] { m_pieceSums[index % 2].HexAndReset(); });
    }

    // True once a piece read whole failed its check, or a piece could not be read again.
    bool Failed() const { return m_damaged || m_unreadable; }
    // True once a piece could not be read again.
    bool Unreadable() const { return m_unreadable; }

    // What the checks found, once every task ran (Finish): the pieces that did not
    // match their lines with what they hashed to, by index, and those that could not
    // be read again.
    struct Found {
        std::map<size_t, QByteArray> damaged;
        std::set<size_t> unreadable;
    };
    // Waits for every task, then says what they found.
    Found Finish()
    {
        if (m_workers)
            m_workers->Finish();
        std::lock_guard<std::mutex> lock(m_damageMutex);
        return {m_damagedHex, m_unreadableAt};
    }

    // The first piece found damaged so far, by index; none when none is.
    std::optional<size_t> FirstDamaged()
    {
        if (!m_damaged)
            return std::nullopt;
        std::lock_guard<std::mutex> lock(m_damageMutex);
        return m_damagedHex.begin()->first;
    }

    // What the whole file's checks made in order worked out over every byte read
    // (once the workers are done).
    WholeValues TakeWhole()
    {
        WholeValues whole;
        if (m_wholeWorker >= 0)
            whole.sha256 = m_whole.HexAndReset();
        if (m_crcWorker >= 0)
            whole.crc32 = m_crc;
        return whole;
    }
    // Whether any whole-file check is made in order.
    bool ChecksWhole() const { return m_wholeWorker >= 0 || m_crcWorker >= 0; }

    // Drops what is queued and waits for the workers; the run has failed.
    void Abandon() { m_workers.reset(); }

private:
    // The decoder's source the current piece is, or -1.
    int RebuildSource() const { return m_rebuild ? m_rebuild->SourceOfPiece((*m_numbers)[m_index]) : -1; }

    template<typename Sink> void Post(int worker, qint64 at, qint64 bytes, Sink sink)
    {
        m_workers->Post(worker, bytes, [this, fd = m_fd, index = m_index, at, bytes, sink] {
            if (ReadRange(*fd, at, bytes, sink))
                return;
            std::lock_guard<std::mutex> lock(m_damageMutex);
            m_unreadableAt.insert(index);
            m_unreadable = true;
        });
    }

    const SetChecksums& m_lines;
    const QByteArray m_noLine;
    Recovery::RebuildInMemory* m_rebuild;
    const std::vector<int>* m_numbers;
    int m_rebuildWorker = -1;
    int m_pieceWorkers = 0;
    int m_wholeWorker = -1;
    int m_crcWorker = -1;
    size_t m_index = 0;
    std::shared_ptr<int> m_fd;
    Sha256 m_pieceSums[2];
    Sha256 m_whole;
    quint32 m_crc = 0;
    std::mutex m_damageMutex;
    std::map<size_t, QByteArray> m_damagedHex;
    std::set<size_t> m_unreadableAt;
    std::atomic<bool> m_damaged {false};
    std::atomic<bool> m_unreadable {false};
    // Last, so that it ends (joining its threads) before anything its tasks use.
    std::optional<HashWorkers> m_workers;
};
