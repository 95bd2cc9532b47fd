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

// The whole file's SHA-256 for the kit: the trusted checksum file's line when it has
// one, else worked out from the pieces.
QByteArray WholeFileSha256(const SetAssessment& assessed, const PieceSet& pieces)
{
    if (!assessed.Checks().wholeHex.isEmpty())
        return assessed.Checks().wholeHex;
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
    // Only what the set trusts goes into the kit, as verify reads it: a checksum file
    // or recovery piece another user could have put beside the set is left out.
    const SetAssessment assessed = AssessSet(PieceFilePath(base, 1), SetChecks::Read);
    set.sha256 = WholeFileSha256(assessed, pieces);
    // Each piece's own line, when the checksum file lists the pieces: the kit then
    // names a bad piece before joining.
    if (assessed.Checks().pieceHex.size() == pieces.size()
        && std::none_of(assessed.Checks().pieceHex.begin(), assessed.Checks().pieceHex.end(),
            [](const QByteArray& hex) { return hex.isEmpty(); }))
        set.pieceSha256
            = QList<QByteArray>(assessed.Checks().pieceHex.begin(), assessed.Checks().pieceHex.end());
    for (const PieceStamp& recovery : assessed.RecoveryPieces())
        set.recovery << QFileInfo(recovery.path).fileName();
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
    return WriteKitFor(plan.base, plan.set.Pieces(), quiet);
}
