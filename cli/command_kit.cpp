// `sundra-cli kit`: a self-join kit for someone without this program.

#include "cli/commands.h"

#include "cli/cli_arguments.h"
#include "cli/cli_options.h"
#include "cli/cli_replies.h"
#include "cli/join_kit.h"
#include "cli/terminal_progress.h"
#include "engine/checking/set_check.h"
#include "engine/checking/set_repair.h"
#include "engine/files/whole_range.h"
#include "engine/joining/join_run.h"
#include "engine/joining/set_removal.h"
#include "engine/joining/stream_join.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/engine_texts.h"
#include "engine/pieces/piece_files.h"
#include "engine/pieces/set_checksums.h"
#include "engine/planning/run_plan.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/sets/set_assessment.h"
#include "engine/splitting/split_run.h"
#include "engine/splitting/stream_split.h"
#include "text/native_path.h"
#include "text/path_parts.h"
#include "text/run_texts.h"
#include "text/version.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include <unistd.h>

namespace {

// The whole file's SHA-256 for the kit: from the checksum file when it has the line,
// else worked out from the pieces.
QByteArray WholeFileSha256(const QString& base, const PieceSet& pieces)
{
    const QString name = QFileInfo(base).fileName();
    if (const auto listed = ReadChecksumFile(ChecksumFilePath(base))) {
        for (const ChecksumEntry& entry : *listed) {
            if (entry.name == name)
                return entry.hex;
        }
    }
    Sha256 whole;
    for (const PieceStamp& piece : pieces) {
        RawFile file = RawFile::OpenForReading(piece.path);
        if (!file.IsOpen()
            || !ReadRange(
                file.Descriptor(), 0, file.Length(), [&](const char* data, qint64 n) { whole.Add(data, n); }))
            return QByteArray();
    }
    return whole.HexAndReset();
}

} // namespace

int WriteKitFor(const QString& base, const PieceSet& pieces, bool quiet)
{
    KitSet set;
    set.name = QFileInfo(base).fileName();
    for (const PieceStamp& piece : pieces)
        set.pieces << QFileInfo(piece.path).fileName();
    if (!KitCanName(set.name))
        return Refuse(KitCannotName());
    set.sha256 = WholeFileSha256(base, pieces);
    // Each piece's own line, when the checksum file lists the pieces: the kit then
    // names a bad piece before joining.
    if (const auto listed = ReadChecksumFile(ChecksumFilePath(base))) {
        for (const QString& piece : set.pieces) {
            const auto line = std::find_if(listed->begin(), listed->end(),
                [&](const ChecksumEntry& entry) { return entry.name == piece; });
            if (line == listed->end()) {
                set.pieceSha256.clear();
                break;
            }
            set.pieceSha256 << line->hex;
        }
    }
    for (const int n : Recovery::NumbersPresent(base))
        set.recovery << QFileInfo(Recovery::PiecePath(base, n)).fileName();
    if (set.sha256.isEmpty() || !WriteKit(base, set))
        return Refuse(QStringLiteral("the join kit could not be written beside the pieces"));
    if (!quiet)
        std::fprintf(stderr, "Wrote %s.join.sh and %s.join.cmd\n", TerminalText(set.name).constData(),
            TerminalText(set.name).constData());
    return kCliDone;
}

int Kit(const QString& argument, bool quiet)
{
    const QString firstPiece = AbsolutePath(argument);
    const JoinPlan plan = PlanJoin({.firstPiece = firstPiece,
        .folder = QFileInfo(firstPiece).absolutePath(),
        .targetFolder = QString(),
        .verify = false});
    if (const PlanFinding* refusal = plan.Refusal())
        return Refuse(
            FindingText(*refusal), refusal->what == Finding::PieceMissing ? kCliDamaged : kCliFailed);
    return WriteKitFor(plan.base, plan.set.pieces, quiet);
}
