/*
 * Rebuilds lost data pieces into unnamed files, one per piece, each made beside that piece's own
 * name. The files are made first, then Rebuild runs with a writer that puts each output range into
 * its piece's file, and last every file is extended to its full length. A failure at any stage
 * drops every file and records the problem and the piece concerned.
 */
#include "engine/recovery/rebuilt_files.h"

#include "engine/files/whole_range.h"

#include <atomic>
#include <cerrno>

namespace Recovery {

RebuiltFiles RebuildIntoFiles(const Trailer& set, const std::vector<QString>& dataPaths, const QString& base,
    const std::vector<int>& using_, const std::vector<int>& lost, const StopChecks& stop)
{
    RebuiltFiles result;
    for (const int n : lost) {
        // dataPaths is 0-based while piece numbers start at 1: piece 3 is made beside
        // dataPaths[2].
        PendingFile file = PendingFile::Create(dataPaths[static_cast<size_t>(n - 1)]);
        if (!file.IsOpen()) {
            result.problem = RebuiltFiles::Problem::CannotMake;
            result.piece = n;
            return result;
        }
        result.files.emplace(n, std::move(file));
    }
    std::atomic<int> writeError {0};
    // Zero means no write failed, because piece numbers start at 1.
    std::atomic<int> writeFailed {0};
    const bool rebuilt = Rebuild(
        set, dataPaths, base, using_, lost,
        [&](int n, qint64 offset, const std::uint8_t* data, qint64 length) {
            // Each file is new: zeros stay a hole.
            if (WriteAllAtUnlessZeros(result.files.at(n).File().Descriptor(), offset, data, length))
                return true;
            writeError = errno;
            writeFailed = n;
            return false;
        },
        stop, result.why, &result.hex);
    if (!rebuilt) {
        result.files.clear();
        // A failed write sorts itself by its errno: a full disk gives NoRoom, any other error
        // CannotWrite. A failure with no failed write is the rebuild's own, with piece left at 0.
        result.problem = writeFailed == 0 ? RebuiltFiles::Problem::RebuildFailed
            : IsDiskFull(writeError)      ? RebuiltFiles::Problem::NoRoom
                                          : RebuiltFiles::Problem::CannotWrite;
        result.piece = writeFailed;
        return result;
    }
    for (auto& [n, file] : result.files) {
        // Zeros were left as holes: each piece takes its full length now.
        if (!file.File().ExtendTo(DataPieceLength(set.fileLength, set.pieceSize, n))) {
            result.problem
                = IsDiskFull(errno) ? RebuiltFiles::Problem::NoRoom : RebuiltFiles::Problem::CannotWrite;
            result.piece = n;
            result.files.clear();
            return result;
        }
    }
    return result;
}

} // namespace Recovery
