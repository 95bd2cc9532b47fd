#pragma once

// The checksums a join works out in the same pass as its copy (for the join's own
// files: join_run.cpp, join_rebuild.cpp).

#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/joining/join_run.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/piece_files.h"
#include "engine/pieces/set_checksums.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/sets/set_assessment.h"
#include "engine/work/hash_workers.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace JoinParts {

// The checksums a join works out in the same pass as its copy, each on a worker that
// reads the piece again through a descriptor of its own: two workers hash alternate
// pieces against their lines (pieces are independent), one more the whole file when
// only that is listed, one more the CRC-32 over all the bytes in order.
class JoinHashing {
public:
    // Whether the whole file's line is checked too when every piece has a line: a
    // plain join trusts the piece lines, written by the same split; a join that copies
    // a set with recovery pieces in order checks it, so that nothing is read back.
    enum class Whole { WhenNoPieceLines, Always };

    // `rebuild`, when given, is fed every piece copied whole (numbers[index] gives its
    // number in the set) by a worker of its own.
    explicit JoinHashing(const SetChecksums& checks, Whole whole = Whole::WhenNoPieceLines,
        Recovery::RebuildInMemory* rebuild = nullptr, const std::vector<int>* numbers = nullptr)
        : m_checks(checks)
        , m_rebuild(rebuild)
        , m_numbers(numbers)
    {
        int next = 0;
        if (checks.ChecksPieces()) {
            m_pieceWorkers = 2;
            next = 2;
        }
        if (checks.ChecksWholeOnly() || (whole == Whole::Always && !checks.wholeHex.isEmpty()))
            m_wholeWorker = next++;
        if (checks.crc)
            m_crcWorker = next++;
        if (rebuild)
            m_rebuildWorker = next++;
        // The payloads in memory leave the page cache less room.
        if (next > 0)
            m_workers.emplace(next, rebuild ? HashWorkers::kMaxAheadWithLittleCache : HashWorkers::kMaxAhead);
    }

    // Piece `index` of the set is about to be copied from `fd`.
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
            if (m_pieceSums[index % 2].HexAndReset() == m_checks.pieceHex[index])
                return;
            std::lock_guard<std::mutex> lock(m_damageMutex);
            if (m_firstDamaged < 0 || static_cast<qint64>(index) < m_firstDamaged)
                m_firstDamaged = static_cast<qint64>(index);
            m_allDamaged.push_back(index);
            m_damaged = true;
        });
    }

    // True once a piece read whole failed its check, or a piece could not be read again.
    bool Failed() const { return m_damaged || m_unreadable; }
    // True once a piece could not be read again.
    bool Unreadable() const { return m_unreadable; }

    // With recovery pieces a damaged piece is one more to rebuild, not the end: waits
    // for every task and gives the damaged pieces' indexes, ascending; nothing when a
    // piece could not be read again.
    std::optional<std::vector<size_t>> FinishAllowingDamage()
    {
        if (!m_workers)
            return std::vector<size_t>();
        m_workers->Finish();
        if (m_unreadable)
            return std::nullopt;
        std::lock_guard<std::mutex> lock(m_damageMutex);
        std::vector<size_t> damaged = m_allDamaged;
        std::sort(damaged.begin(), damaged.end());
        return damaged;
    }

    // Waits for every task; then fills in the report and says whether the joined
    // bytes are what the checksum files promise.
    bool Finish(const SetAssessment& set, JoinReport& report)
    {
        if (!m_workers)
            return true;
        m_workers->Finish();
        if (m_unreadable)
            return false;
        if (DamagedPiece(set.Pieces(), report))
            return false;
        if (!WholeMatches(set, report))
            return false;
        report.verified = m_pieceWorkers > 0;
        return true;
    }

    // Whether the whole file's checks made in order over every byte copied hold;
    // false, with the report saying which failed, when one does not. Only once the
    // workers are done.
    bool WholeMatches(const SetAssessment& set, JoinReport& report)
    {
        return NoteWholeChecks(set, TakeWhole(), report);
    }
    // What the whole file's checks made in order worked out over every byte copied.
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

    // Fills in the first damaged piece found so far; false when none is.
    bool DamagedPiece(const PieceSet& pieces, JoinReport& report)
    {
        if (!m_damaged)
            return false;
        std::lock_guard<std::mutex> lock(m_damageMutex);
        report.problem = JoinReport::Problem::PieceDamaged;
        report.piece = QFileInfo(pieces[static_cast<size_t>(m_firstDamaged)].path).fileName();
        return true;
    }

    // Drops what is queued and waits for the workers; the run has failed.
    void Abandon() { m_workers.reset(); }

private:
    // The decoder's source the current piece is, or -1.
    int RebuildSource() const { return m_rebuild ? m_rebuild->SourceOfPiece((*m_numbers)[m_index]) : -1; }

    template<typename Sink> void Post(int worker, qint64 at, qint64 bytes, Sink sink)
    {
        m_workers->Post(worker, bytes, [this, fd = m_fd, at, bytes, sink] {
            if (!ReadRange(*fd, at, bytes, sink))
                m_unreadable = true;
        });
    }

    const SetChecksums& m_checks;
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
    qint64 m_firstDamaged = -1;
    std::vector<size_t> m_allDamaged;
    std::atomic<bool> m_damaged {false};
    std::atomic<bool> m_unreadable {false};
    // Last, so that it ends (joining its threads) before anything its tasks use.
    std::optional<HashWorkers> m_workers;
};

} // namespace JoinParts
