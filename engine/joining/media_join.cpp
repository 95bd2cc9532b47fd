#include "engine/joining/media_join.h"

#include "engine/files/byte_copier.h"
#include "engine/files/engine_log.h"
#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/files/whole_range.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/piece_files.h"
#include "engine/pieces/set_files.h"
#include "engine/recovery/recovery_format.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/work/engine_observer.h"
#include "engine/work/hash_workers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <unistd.h>

bool IsOnSeveralDisks(const QString& firstPiece)
{
    return QFileInfo(SetFiles::OfFirstPiece(firstPiece).Medium()).isFile();
}

namespace {

// A disk of the set as the run met it.
struct Disk {
    QString folder;
    MediumFile medium;
    std::map<QString, QByteArray> lines; // its checksum lines, by file name
};

enum class Kind { Data, Recovery };

class MediaJoin {
public:
    MediaJoin(const MediaJoinRequest& request, EngineObserver& observer, JoinReport& report)
        : m_request(request)
        , m_observer(observer)
        , m_report(report)
        , m_name(SetFiles::OfFirstPiece(request.firstPiece).BaseName())
        , m_copier(request.bufferSize)
        , m_loop(m_copier, observer)
    {
        // Pieces hashed on two workers, turn about, and the whole file on a third.
        m_workers.emplace(3);
    }

    RunOutcome Run()
    {
        m_report.target = QFileInfo(m_request.targetPath).fileName();
        // Files the user or the owner of the first piece made are trusted to say what
        // they say: a medium file or a checksum file another user put there is not read.
        m_owners = {::geteuid()};
        if (const auto owner = OwnerOf(m_request.firstPiece))
            m_owners.push_back(*owner);
        auto first = ReadDisk(QFileInfo(m_request.firstPiece).absolutePath());
        if (!first)
            return RunOutcome::Failed;
        m_set = first->medium;
        AddDisk(std::move(*first));
        m_output = PendingFile::Create(m_request.targetPath);
        if (!m_output.IsOpen())
            return NoRoom(errno);
        for (int n = 1; n <= m_set.pieces; ++n) {
            const RunOutcome outcome = TakePiece(n);
            if (outcome != RunOutcome::Completed)
                return outcome;
        }
        // Its full length (a lost piece, a hole at its end, were not written) before it
        // is read.
        if (!m_output.File().ExtendTo(m_set.length))
            return NoRoom(errno);
        for (const auto step : {&MediaJoin::Judge, &MediaJoin::RebuildLost, &MediaJoin::CheckWhole}) {
            const RunOutcome outcome = (this->*step)();
            if (outcome != RunOutcome::Completed)
                return outcome;
        }
        m_observer.ShowProgress(100);
        const auto standing
            = m_request.replace ? PendingFile::Standing::Replace : PendingFile::Standing::MustBeFree;
        // Not flushed: the pieces stay on their disks, and nothing is lost should the
        // joined file not reach this one.
        if (!m_output.Commit(PendingFile::Flush::No, standing)) {
            if (m_output.NameTaken()) {
                m_report.problem = JoinReport::Problem::NameTaken;
                return RunOutcome::Failed;
            }
            return NoRoom(errno);
        }
        return RunOutcome::Completed;
    }

private:
    // The disk in `folder`, when its medium file is trusted and of this split (the
    // first disk's is the split's).
    std::optional<Disk> ReadDisk(const QString& folder) const
    {
        const SetFiles files(QDir(folder).filePath(m_name));
        if (!BelongsTo(files.Medium(), m_owners))
            return std::nullopt;
        auto medium = ReadMediumFile(files.Medium());
        if (!medium || medium->name != m_name || (!m_set.set.isEmpty() && medium->set != m_set.set))
            return std::nullopt;
        Disk disk {folder, *medium, {}};
        if (BelongsTo(files.Checksums(), m_owners)) {
            for (const ChecksumEntry& entry :
                ReadChecksumFile(files.Checksums()).value_or(std::vector<ChecksumEntry> {}))
                disk.lines[entry.name] = entry.hex;
        }
        return disk;
    }

    QString NameOf(Kind kind, int n) const
    {
        const SetFiles files(m_name);
        return kind == Kind::Data ? files.Piece(n) : files.RecoveryPiece(n);
    }

    static const std::vector<int>& Holds(const Disk& disk, Kind kind)
    {
        return kind == Kind::Data ? disk.medium.holds : disk.medium.holdsRecovery;
    }

    // The disk known to hold file n of `kind`, where it still is.
    const Disk* Holding(Kind kind, int n) const
    {
        for (auto disk = m_disks.rbegin(); disk != m_disks.rend(); ++disk) {
            const auto& holds = Holds(*disk, kind);
            if (std::find(holds.begin(), holds.end(), n) != holds.end()
                && QFileInfo::exists(QDir(disk->folder).filePath(NameOf(kind, n))) && InPlace(*disk))
                return &*disk;
        }
        return nullptr;
    }

    // A disk met. What the disks met before hold stays known even when their folder
    // holds another disk now (one port, a stick after another): where a file is, is
    // looked up on the disk in place. The disk the split ended on has the whole file's
    // line.
    void AddDisk(Disk disk)
    {
        std::erase_if(m_disks, [&](const Disk& known) {
            return known.folder == disk.folder && known.medium.medium == disk.medium.medium;
        });
        if (disk.lines.count(m_name) != 0)
            m_wholeHex = disk.lines.at(m_name);
        m_disks.push_back(std::move(disk));
    }

    // Whether a recovery piece r was on a disk said to be lost: a disk after that one,
    // in place, holds recovery pieces from a later number on.
    bool RecoveryOnLostDisk(int r) const
    {
        for (const Disk& disk : m_disks) {
            const auto& holds = disk.medium.holdsRecovery;
            const bool lostBefore = std::any_of(
                m_lostMedia.begin(), m_lostMedia.end(), [&](int lost) { return lost < disk.medium.medium; });
            if (lostBefore && !holds.empty() && holds.front() > r)
                return true;
        }
        return false;
    }

    // Whether `disk` is still where it was met.
    bool InPlace(const Disk& disk) const
    {
        const QString medium = SetFiles(QDir(disk.folder).filePath(m_name)).Medium();
        return BelongsTo(medium, m_owners) && ReadMediumFile(medium) == disk.medium;
    }

    // Whether file n of `kind`, on no disk in place, is lost where it was: missing on
    // the disk that says it holds it, or on a disk said to be lost.
    bool LostWhereItWas(Kind kind, int n) const
    {
        return MissingOnItsDisk(kind, n) || BeforeDiskInPlace(kind, n)
            || (kind == Kind::Recovery && RecoveryOnLostDisk(n));
    }

    // Whether a disk still in place says it holds file n of `kind`, and the file is not
    // on it.
    bool MissingOnItsDisk(Kind kind, int n) const
    {
        for (const Disk& disk : m_disks) {
            const auto& holds = Holds(disk, kind);
            if (std::find(holds.begin(), holds.end(), n) != holds.end() && InPlace(disk))
                return true;
        }
        return false;
    }

    // Whether the disk to ask for file n, past lost disks, is in place already and
    // begins after it: it was on a lost one.
    bool BeforeDiskInPlace(Kind kind, int n) const
    {
        const int wanted = Wanted(kind, n);
        if (wanted == Before(kind, n) + 1)
            return false;
        for (const Disk& disk : m_disks) {
            const auto& holds = Holds(disk, kind);
            if (disk.medium.medium == wanted && (holds.empty() || holds.front() > n))
                return InPlace(disk);
        }
        return false;
    }

    // The last disk known to come before file n of `kind` (0: none).
    int Before(Kind kind, int n) const
    {
        int before = 0;
        for (const Disk& disk : m_disks) {
            const auto& holds = disk.medium.holds;
            if (kind == Kind::Recovery || (!holds.empty() && holds.back() < n))
                before = std::max(before, disk.medium.medium);
        }
        return before;
    }

    // The disk to ask for file n: the one after the last disk known to come before it,
    // past the disks said to be lost.
    int Wanted(Kind kind, int n) const
    {
        int wanted = Before(kind, n) + 1;
        while (m_lostMedia.count(wanted) != 0)
            ++wanted;
        return wanted;
    }

    // Finds file n of `kind` on a disk, asking for disks until one holds it; `found`
    // stays empty when it is lost: its disk was said to be lost, or the disk asked for
    // next, past lost ones, begins after it. Stopped when the answer is to stop.
    RunOutcome Locate(Kind kind, int n, const Disk*& found)
    {
        MediumWanted reason = MediumWanted::Next;
        QString refused;
        for (;;) {
            found = Holding(kind, n);
            if (found || LostWhereItWas(kind, n))
                return RunOutcome::Completed;
            const int wanted = Wanted(kind, n);
            const auto answer = m_request.ask({.name = m_name,
                .medium = wanted,
                .reason = reason,
                .need = SetFiles::NameOf(NameOf(kind, n)),
                .refused = refused});
            if (!answer || m_observer.StopRequested())
                return RunOutcome::Stopped;
            if (answer->isEmpty()) {
                m_lostMedia.insert(wanted);
                return RunOutcome::Completed;
            }
            refused = QDir::cleanPath(QDir(*answer).absolutePath());
            // Asked again unless this disk holds the file, or shows where it was lost.
            reason = MediumWanted::Wrong;
            if (auto disk = ReadDisk(refused))
                AddDisk(std::move(*disk));
        }
    }

    // Piece n copied to its place (inside the kernel), or noted lost. Its SHA-256, and
    // the whole file's while the pieces go in in order, are worked out by the hash
    // workers while the next loads are copied; each piece's verdict waits for the end
    // (Judge).
    RunOutcome TakePiece(int n)
    {
        const Disk* disk = nullptr;
        const RunOutcome located = Locate(Kind::Data, n, disk);
        if (located != RunOutcome::Completed)
            return located;
        const qint64 start = qint64(n - 1) * m_set.pieceSize;
        const qint64 bytes = std::min(m_set.pieceSize, m_set.length - start);
        if (!disk) {
            m_lost.push_back(n);
            m_inOrder = false;
            m_done += bytes;
            return RunOutcome::Completed;
        }
        const QString path = QDir(disk->folder).filePath(NameOf(Kind::Data, n));
        const PieceStamp stamp = StampOf(path);
        RawFile piece = RawFile::OpenForReading(path);
        if (!piece.IsOpen() || stamp.size != bytes || piece.Identity() != stamp.identity) {
            Damaged(n);
            m_done += bytes;
            return RunOutcome::Completed;
        }
        const auto line = disk->lines.find(SetFiles::NameOf(path));
        if (line == disk->lines.end() && m_report.verified) {
            m_report.verified = false;
            // The whole file's hash on the way begins with this piece only: it is read
            // again at the end.
            if (n > 1)
                m_inOrder = false;
        }
        m_expected[n] = line == disk->lines.end() ? QByteArray() : line->second;
        const int out = m_output.File().Descriptor();
        // The hashes read the piece again (from the page cache), on a descriptor of
        // their own, while the next loads are copied.
        const std::shared_ptr<int> in = SharedDuplicate(piece.Descriptor());
        if (!in) {
            Damaged(n);
            m_done += bytes;
            return RunOutcome::Completed;
        }
        bool stopped = false;
        const bool copied = m_loop.Run(
            piece.Descriptor(), 0, out, start, bytes, m_request.bufferSize, stopped,
            [&](qint64 at, qint64 count) {
                m_workers->Post(
                    n % 2, count, [this, n, in, at, count] { HashRange(m_piece[n % 2], *in, at, count); });
                if (m_inOrder && !m_report.verified)
                    m_workers->Post(2, count, [this, in, at, count] { HashRange(m_whole, *in, at, count); });
                m_workers->WaitForRoom();
                return !m_unreadable;
            },
            [&](qint64 extra) { return ProgressPercent(m_done + extra, m_set.length); });
        if (stopped)
            return RunOutcome::Stopped;
        if (!copied) {
            if (IsDiskFull(m_copier.LastError()))
                return NoRoom(m_copier.LastError(), "copying a piece");
            // A piece that cannot be read to its end is damaged: rebuilt when it can be.
            m_workers->Post(n % 2, 0, [this, n] { m_piece[n % 2].HexAndReset(); });
            Damaged(n);
            m_done += bytes;
            return RunOutcome::Completed;
        }
        m_done += bytes;
        m_workers->Post(n % 2, 0, [this, n] {
            const QByteArray hex = m_piece[n % 2].HexAndReset();
            const std::lock_guard lock(m_hexLock);
            m_hex[n] = hex;
        });
        return RunOutcome::Completed;
    }

    void HashRange(Sha256& sum, int fd, qint64 at, qint64 count)
    {
        if (!ReadRange(fd, at, count, [&sum](const char* data, qint64 length) { sum.Add(data, length); }))
            m_unreadable = true;
    }

    void Damaged(int n)
    {
        m_lost.push_back(n);
        m_damaged << SetFiles::NameOf(NameOf(Kind::Data, n));
        m_inOrder = false;
    }

    // Every piece copied: each against its line, now that its hash is worked out.
    RunOutcome Judge()
    {
        m_workers->Finish();
        if (m_unreadable)
            return NoRoom(EIO, "reading a piece again for its hash");
        for (const auto& [n, expected] : m_expected) {
            if (!expected.isEmpty() && m_hex[n] != expected)
                Damaged(n);
        }
        std::sort(m_lost.begin(), m_lost.end());
        return RunOutcome::Completed;
    }

    // Recovery piece r copied from `disk` to `copy`, when it is trusted: the user's or
    // the first piece owner's, and matching its disk's line when that has one.
    bool TakeRecoveryPiece(const Disk& disk, int r, const QString& copy) const
    {
        const QString path = QDir(disk.folder).filePath(NameOf(Kind::Recovery, r));
        if (!BelongsTo(path, m_owners) || !QFile::copy(path, copy))
            return false;
        const auto line = disk.lines.find(SetFiles::NameOf(path));
        if (line == disk.lines.end())
            return true;
        const auto hex
            = FileSha256(copy, QFileInfo(copy).size(), [this] { return m_observer.StopRequested(); });
        if (hex == line->second)
            return true;
        QFile::remove(copy);
        return false;
    }

    // The lost pieces, rebuilt into their places from the recovery pieces (copied
    // beside the joined file as they are found) and the pieces already there.
    RunOutcome RebuildLost()
    {
        if (m_lost.empty())
            return RunOutcome::Completed;
        m_inOrder = false;
        const auto tooMany = [&] {
            m_report.problem
                = !m_damaged.isEmpty() && size_t(m_damaged.size()) == m_lost.size() && m_set.recovery == 0
                ? JoinReport::Problem::PieceDamaged
                : JoinReport::Problem::TooManyLost;
            m_report.piece = m_damaged.value(0);
            for (const int n : m_lost)
                m_report.lost << SetFiles::NameOf(NameOf(Kind::Data, n));
            m_report.recoveryPieces = int(m_using.size());
            return RunOutcome::Failed;
        };
        if (int(m_lost.size()) > m_set.recovery)
            return tooMany();
        QTemporaryDir copies(QFileInfo(m_request.targetPath).absolutePath() + QStringLiteral("/.") + m_name
            + QStringLiteral("-recovery-XXXXXX"));
        if (!copies.isValid())
            return NoRoom(errno, "making a folder for the recovery pieces' copies");
        const QString base = copies.filePath(m_name);
        for (int r = 1; r <= m_set.recovery && m_using.size() < m_lost.size(); ++r) {
            const Disk* disk = nullptr;
            const RunOutcome located = Locate(Kind::Recovery, r, disk);
            if (located != RunOutcome::Completed)
                return located;
            if (disk && TakeRecoveryPiece(*disk, r, SetFiles(base).RecoveryPiece(r)))
                m_using.push_back(r);
        }
        if (m_using.size() < m_lost.size())
            return tooMany();
        const auto trailer = Recovery::ReadTrailer(SetFiles(base).RecoveryPiece(m_using.front()));
        if (!trailer || trailer->k != m_set.pieces || trailer->fileLength != m_set.length
            || trailer->pieceSize != m_set.pieceSize) {
            m_report.problem = JoinReport::Problem::RebuildFailed;
            m_report.piece = SetFiles::NameOf(SetFiles(base).RecoveryPiece(m_using.front()));
            return RunOutcome::Failed;
        }
        const int out = m_output.File().Descriptor();
        QString why;
        const bool rebuilt = Recovery::RebuildFrom(
            *trailer,
            [&](int n) {
                return Recovery::PieceWhere {out, qint64(n - 1) * m_set.pieceSize};
            },
            base, m_using, m_lost,
            [&](int piece, qint64 offset, const std::uint8_t* data, qint64 length) {
                return WriteAllAt(out, qint64(piece - 1) * m_set.pieceSize + offset, data, length);
            },
            {.inTurn = [this] { return m_observer.StopRequested(); },
                .anyTime = [this] { return m_observer.StopWithinLoad(); }},
            why);
        if (m_observer.StopRequested())
            return RunOutcome::Stopped;
        if (!rebuilt) {
            m_report.problem = JoinReport::Problem::RebuildFailed;
            m_report.piece = why;
            return RunOutcome::Failed;
        }
        for (const int n : m_lost)
            m_report.rebuilt << SetFiles::NameOf(NameOf(Kind::Data, n));
        return RunOutcome::Completed;
    }

    // The whole file's line, from the disk the split ended on, against the joined file
    // when a piece had no line of its own: hashed on the way when every piece went in
    // in order, else read again.
    RunOutcome CheckWhole()
    {
        // Rebuilt pieces matched the recovery pieces' own list, which says nothing of
        // the file meant: the disk the split ended on (it holds the last recovery
        // piece) is asked for, for its line.
        if (!m_report.rebuilt.isEmpty() && m_wholeHex.isEmpty()) {
            const Disk* last = nullptr;
            const RunOutcome located = Locate(Kind::Recovery, m_set.recovery, last);
            if (located != RunOutcome::Completed)
                return located;
        }
        // Every piece matched its own line: the whole file's line adds nothing.
        if (m_wholeHex.isEmpty() || (m_report.verified && m_report.rebuilt.isEmpty())) {
            // Rebuilt pieces match the recovery pieces' own list: that says nothing of
            // the file meant.
            if (!m_report.rebuilt.isEmpty())
                m_report.verified = false;
            return RunOutcome::Completed;
        }
        QByteArray hex;
        if (m_inOrder) {
            m_workers->Post(2, 0, [&] { hex = m_whole.HexAndReset(); });
            m_workers->Finish();
        } else {
            const QString self = QStringLiteral("/proc/self/fd/%1").arg(m_output.File().Descriptor());
            hex = FileSha256(self, m_set.length, [this] {
                return m_observer.StopRequested();
            }).value_or(QByteArray());
        }
        if (m_observer.StopRequested())
            return RunOutcome::Stopped;
        if (hex != m_wholeHex) {
            m_report.problem = JoinReport::Problem::WholeFileDiffers;
            return RunOutcome::Failed;
        }
        m_report.wholeChecked = true;
        return RunOutcome::Completed;
    }

    RunOutcome NoRoom(int error, const char* where = "writing the joined file")
    {
        qCWarning(lcEngine) << "join from several disks:" << where << "failed:" << strerror(error);
        m_report.problem = JoinReport::Problem::NoRoom;
        m_report.error = error;
        return RunOutcome::Failed;
    }

    const MediaJoinRequest& m_request;
    EngineObserver& m_observer;
    JoinReport& m_report;
    const QString m_name;
    ByteCopier m_copier;
    LoadLoop m_loop;
    std::vector<uid_t> m_owners;
    MediumFile m_set; // as the first disk says
    std::vector<Disk> m_disks; // in the order met
    std::set<int> m_lostMedia; // disks said to be lost, by number
    PendingFile m_output;
    std::vector<int> m_lost; // data pieces to rebuild, ascending
    QStringList m_damaged;
    std::vector<int> m_using; // recovery pieces copied beside the joined file
    qint64 m_done = 0;
    bool m_inOrder = true; // every piece so far went into the joined file whole, in order
    QByteArray m_wholeHex;
    std::map<int, QByteArray> m_expected; // each piece copied: its line, empty without one
    // Worked out by the hash workers, read once they are done.
    Sha256 m_piece[2];
    std::mutex m_hexLock; // m_hex, written by both piece workers
    Sha256 m_whole;
    std::map<int, QByteArray> m_hex;
    std::atomic<bool> m_unreadable {false};
    // Last, so that its threads end before what their tasks use goes.
    std::optional<HashWorkers> m_workers;
};

} // namespace

RunOutcome RunMediaJoin(const MediaJoinRequest& request, EngineObserver& observer)
{
    JoinReport scratch;
    JoinReport& report = request.report ? *request.report : scratch;
    report = JoinReport();
    report.verified = true;
    if (request.bufferSize <= 0 || !request.ask)
        return RunOutcome::Failed;
    const RunOutcome outcome = MediaJoin(request, observer, report).Run();
    if (outcome != RunOutcome::Completed)
        report.verified = false;
    return outcome;
}
