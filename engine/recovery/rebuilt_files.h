#pragma once

// Lost data pieces rebuilt into files of their own, unnamed beside the set until the
// caller names them (a repair) or sends them (the join into a stream).

#include "engine/files/pending_file.h"
#include "engine/recovery/recovery_pieces.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

namespace Recovery {

struct RebuiltFiles {
    enum class Problem {
        None,
        CannotMake, // no unnamed file could be made beside `piece`'s name
        NoRoom, // the disk filled, or the file may grow no further, writing `piece`
        CannotWrite, // another write error, writing `piece`
        RebuildFailed, // `why` names the file at fault (the rebuild's words)
    };
    Problem problem = Problem::None;
    int piece = 0;
    QString why;
    std::map<int, PendingFile> files; // by piece number: whole and checked when Problem::None
    // What the rebuild gave each piece once it read them whole, matched or not.
    std::map<int, QByteArray> hex;
};

// Rebuilds the data pieces `lost` of the set `set` describes (as Rebuild does, from
// `dataPaths` and the recovery pieces `using_` beside `base`), each into a new
// unnamed file beside its own name in `dataPaths`: zeros are left as holes and every
// file takes its full length at the end. A stop ends it as RebuildFailed; the caller
// asks its stop check.
RebuiltFiles RebuildIntoFiles(const Trailer& set, const std::vector<QString>& dataPaths, const QString& base,
    const std::vector<int>& using_, const std::vector<int>& lost, const StopChecks& stop);

} // namespace Recovery
