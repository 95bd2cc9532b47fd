/*
 * Formats every line sundra-cli writes to standard error and turns refusals into exit statuses.
 * Say is the one way out for text, and Usage and Refuse add a status to it. SettleFindings walks a
 * plan's findings in order and stops at the first one the options do not answer.
 */
#include "cli/cli_replies.h"

#include "cli/terminal_progress.h"
#include "engine/pieces/engine_texts.h"
#include "text/run_texts.h"

#include <cstdio>

void Say(const QString& message)
{
    std::fprintf(stderr, "sundra-cli: %s\n", TerminalText(message).constData());
}

int Usage(const QString& message)
{
    Say(message);
    std::fprintf(stderr, "Try 'sundra-cli --help'.\n");
    return kCliUsage;
}

int Refuse(const QString& message, int status)
{
    Say(message);
    return status;
}

int Stopped()
{
    Say(QStringLiteral("stopped; nothing of the run is left"));
    // A SIGINT gives 128 + 2 = 130, a SIGTERM 128 + 15 = 143.
    return 128 + TerminalProgress::StopSignal();
}

bool ReadBuffer(const QCommandLineParser& parser, const Options& o, qint64& bytes)
{
    // The default, 4 × 1048576 = 4194304 bytes, is written first, so bytes holds it even when the
    // caller is told false.
    bytes = kDefaultBufferMB * kMiB;
    if (!parser.isSet(o.buffer))
        return true;
    bool ok = false;
    const qint64 mb = parser.value(o.buffer).toLongLong(&ok);
    // toLongLong refuses "4.5" and "8MB", "0" and "2048" fail the range, and "8" gives 8388608
    // bytes.
    if (!ok || mb < 1 || mb > kMaxBufferMB)
        return false;
    bytes = mb * kMiB;
    return true;
}

int SettleFindings(
    const std::vector<PlanFinding>& findings, bool force, const std::function<void()>& afterYes)
{
    for (const PlanFinding& finding : findings) {
        // --force passes only findings that are questions; for existing pieces it also runs
        // afterYes when one is given, and every other finding still reaches the switch below.
        if (finding.IsQuestion() && force) {
            if (finding.what == Finding::PiecesExist && afterYes)
                afterYes();
            continue;
        }
        switch (finding.what) {
        case Finding::PiecesExist:
            return Refuse(EngineTexts::PiecesAlreadyExist() + QStringLiteral("; use --force to delete them"));
        case Finding::ForeignPieces:
            return Refuse(FindingText(finding, EngineTexts::Form::Clause)
                + QStringLiteral("; use --force to join them anyway"));
        case Finding::UnevenPiece:
            return Refuse(EngineTexts::UnevenPieceFound(finding.name, finding.larger)
                    + QStringLiteral("; use --force to join anyway"),
                kCliDamaged);
        case Finding::TargetExists:
            return Refuse(RunTexts::TargetExists() + QStringLiteral("; use --force to overwrite it"));
        case Finding::NotEnoughSpace:
            return Refuse(FindingText(finding, EngineTexts::Form::Clause)
                + QStringLiteral("; use --force to go on anyway"));
        case Finding::InvalidPieceSize: return Refuse(RunTexts::SizeTooLarge(), kCliUsage);
        case Finding::TooManyPieces: return Refuse(RunTexts::TooManyPieces(), kCliUsage);
        case Finding::TooManyRecoveryPieces: return Refuse(FindingText(finding), kCliUsage);
        case Finding::PieceMissing:
        case Finding::TooManyLost:
        case Finding::RecoveryTooNew:
        case Finding::ChecksumsRefuse: return Refuse(FindingText(finding), kCliDamaged);
        // Any finding without a case of its own is refused with kCliFailed, and the first refusal
        // ends the walk.
        default: return Refuse(FindingText(finding));
        }
    }
    return kCliDone;
}
