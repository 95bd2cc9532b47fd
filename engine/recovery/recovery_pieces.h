#pragma once

// Recovery pieces made, trusted and used: written after a split, found and weighed
// beside a set, made again by a repair, and used to rebuild lost pieces. Their file
// format is in recovery_format.h (and docs/recovery-format.md).

#include "engine/files/raw_file.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/piece_files.h"
#include "engine/pieces/set_checksums.h"
#include "engine/recovery/recovery_format.h"
#include "engine/recovery/recovery_map.h"
#include "engine/recovery/recovery_trust.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace Recovery {

// The bytes of one recovery piece of a split into k pieces of pieceSize with m of
// them: the code's payload and the trailer (docs/recovery-format.md).
qint64 PieceBytes(qint64 k, int m, qint64 pieceSize);

// Which recovery pieces of a split to write, and where. Fill in by name.
struct RecoveryWrite {
    qint64 fileLength = 0;
    qint64 pieceSize = 0;
    int m = 0; // the set's recovery pieces, from 1 to its number of pieces
    // Which of them to write now (from 1, ascending); empty: all m. A split onto
    // several disks writes them disk by disk.
    std::vector<int> numbers;
    QString base; // they go beside it: base.rec001, ...
    const std::vector<QByteArray>* pieceHex = nullptr; // every data piece's SHA-256
    std::vector<ChecksumEntry>* entries = nullptr; // receives their checksum lines
    PieceSet* written = nullptr; // receives them, when given
    // Their permission bits; when not given, those of the first piece beside them.
    std::optional<int> mode;
};

// After a split's pieces are written: recovery pieces of the set cut from the source
// in pieces of pieceSize. They appear under their names only when all are complete;
// `written` receives them, `entries` their checksum lines. `progress` hears how many
// of the source's bytes the pass has covered, window by window, from one thread at a
// time. False on a failure or a stop (what was named stays in `written`, for the
// caller to remove).
bool WriteRecoveryPieces(int sourceFd, const RecoveryWrite& out, const StopChecks& stop,
    const std::function<void(qint64 done)>& progress = nullptr);

// The same, their payloads made in memory while the split read its source (a
// MapInMemory of the code's encoder for all m, fed every data piece).
bool WriteRecoveryPiecesFromMemory(const MapInMemory& payloads, const RecoveryWrite& out,
    const StopChecks& stop, const std::function<void(qint64 done)>& progress = nullptr);

// The same, made from the pieces as files (`dataPaths`, 1..k, all whole): for a split
// whose source cannot be read again, a pipe.
bool WriteRecoveryPiecesFromPieces(const std::vector<QString>& dataPaths, const RecoveryWrite& out,
    const StopChecks& stop, const std::function<void(qint64 done)>& progress = nullptr);

// Recovery pieces 1..m of a set that are not among `whole` (those whose trailer and
// payload were found good): missing, damaged, or of another set; ascending.
// `standing` receives what stands at each such name, so that only that item is
// replaced.
std::vector<int> RecoveryPiecesToRemake(
    const QString& base, const std::vector<int>& whole, int m, std::map<int, FileIdentity>& standing);
// Makes those recovery pieces again from the set's data pieces 1..k, held open since
// they were found whole (whatever stands at their names now is not read): each comes
// out byte for byte as the split made it, so that the checksum file's line for it
// holds again. Each takes its name only when that is free or still holds the item
// examined, with the permission bits `mode`; false on a failure, a piece not held, or
// a stop.
bool RemakeRecoveryPieces(const QString& base, const Trailer& set, const std::vector<RawFile>& pieces,
    const std::vector<int>& numbers, const std::map<int, FileIdentity>& standing, int mode,
    const StopChecks& stop);

// Rebuilds the lost data pieces (1-based numbers, ascending) of the set `set`
// describes from its surviving data pieces (`dataPaths`: where each piece 1..k is; the
// lost ones are not read) and as many of the recovery pieces `using_` (numbers, whose
// payloads were found whole). Every rebuilt piece goes to `deliver` window by window,
// at its offset within the piece (from two threads at once, for different windows:
// `deliver` writes at the offset it is given), and is checked against its SHA-256 at
// the end: false, with `why` naming the file at fault, when any does not match or a
// file cannot be read. `rebuiltHex`, when given, receives every rebuilt piece's
// SHA-256 by number once the pieces were read whole, whether it matched or not.
bool Rebuild(const Trailer& set, const std::vector<QString>& dataPaths, const QString& base,
    const std::vector<int>& using_, const std::vector<int>& lost,
    const std::function<bool(int piece, qint64 offset, const std::uint8_t* data, qint64 length)>& deliver,
    const StopChecks& stop, QString& why, std::map<int, QByteArray>* rebuiltHex = nullptr);

// The same, the survivors read where `survivor` says piece n stands (a file open for
// reading and the offset the piece starts at: a joined file holds them all).
struct PieceWhere {
    int fd = -1;
    qint64 start = 0;
};
bool RebuildFrom(const Trailer& set, const std::function<PieceWhere(int n)>& survivor, const QString& base,
    const std::vector<int>& using_, const std::vector<int>& lost,
    const std::function<bool(int piece, qint64 offset, const std::uint8_t* data, qint64 length)>& deliver,
    const StopChecks& stop, QString& why, std::map<int, QByteArray>* rebuiltHex = nullptr);

// Lost data pieces rebuilt in memory from the one read a join makes anyway: each
// survivor feeds the decoder as it is copied, then each recovery piece used as it is
// read for its check. Memory: one payload per lost piece.
class RebuildInMemory {
public:
    // Nothing when the payloads would not fit in `budget` bytes, or the memory cannot
    // be had. `lost` and `using_` as for Rebuild(), as many of each.
    static std::unique_ptr<RebuildInMemory> Make(
        const Trailer& set, const std::vector<int>& lost, const std::vector<int>& using_, qint64 budget);

    // The decoder's source for data piece n (from 1); -1 for a lost one.
    int SourceOfPiece(int n) const;
    // The source for the recovery piece using_[a].
    int SourceOfRecovery(int a) const { return m_survivors + a; }
    MapInMemory& Decoder() { return *m_map; }

    // Every source fed whole: checks each rebuilt piece against its SHA-256 and hands
    // it to `deliver` (piece number, its bytes); false, with `why` naming the piece at
    // fault, when one does not match or `deliver` fails.
    bool Deliver(const std::function<bool(int piece, const std::uint8_t* data, qint64 length)>& deliver,
        const QString& base, QString& why) const;

private:
    RebuildInMemory(const Trailer& set, const std::vector<int>& lost);

    Trailer m_set;
    std::vector<int> m_lost;
    int m_survivors = 0;
    std::unique_ptr<MapInMemory> m_map;
};

} // namespace Recovery
