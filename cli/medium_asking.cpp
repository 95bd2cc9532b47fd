/*
 * Answers the engine's request for the next disk in one of two ways, each returned as a function
 * that the engine calls once per request. AskByCommand runs the user's command through /bin/sh and
 * takes the folder from its output. AskAtTerminal prints why the last disk was refused and a
 * prompt, then reads one line from standard input. Both give no value when the user stops: a
 * failed command, end of input, or a SIGINT or SIGTERM caught by TerminalProgress.
 */
#include "cli/medium_asking.h"

#include "cli/terminal_progress.h"
#include "text/native_path.h"
#include "text/run_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstdio>

#include <unistd.h>

QString ReasonWord(MediumWanted reason)
{
    switch (reason) {
    case MediumWanted::Next: return QStringLiteral("next");
    case MediumWanted::Full: return QStringLiteral("full");
    case MediumWanted::Same: return QStringLiteral("same");
    case MediumWanted::ReadOnly: return QStringLiteral("readonly");
    case MediumWanted::Wrong: return QStringLiteral("wrong");
    }
    // Reached only for a value outside the enum, which gives an empty word.
    return QString();
}

namespace {

RunTexts::Refused Refusal(MediumWanted reason)
{
    switch (reason) {
    case MediumWanted::Full: return RunTexts::Refused::Full;
    case MediumWanted::Same: return RunTexts::Refused::Same;
    case MediumWanted::ReadOnly: return RunTexts::Refused::ReadOnly;
    // Next and Wrong both map to Refused::Wrong; AskAtTerminal never passes Next here, since it
    // calls Refusal only for other reasons.
    case MediumWanted::Next:
    case MediumWanted::Wrong: break;
    }
    return RunTexts::Refused::Wrong;
}

} // namespace

NextMedium AskByCommand(const QString& command)
{
    return [command](const MediumAsk& ask) -> std::optional<QString> {
        QProcess process;
        // The set's name goes in the environment, never into the command's text.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SUNDRA_SET"), ask.name);
        // A medium number of 0 or below leaves SUNDRA_MEDIUM unset, so the command sees no such
        // variable.
        if (ask.medium > 0)
            environment.insert(QStringLiteral("SUNDRA_MEDIUM"), QString::number(ask.medium));
        environment.insert(QStringLiteral("SUNDRA_REASON"), ReasonWord(ask.reason));
        if (!ask.need.isEmpty())
            environment.insert(QStringLiteral("SUNDRA_NEED"), ask.need);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setInputChannelMode(QProcess::ForwardedInputChannel);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        // waitForFinished(-1) waits without a time limit. A stop signal that came while the
        // command ran stops the run even when the command exited with 0.
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0 || TerminalProgress::StopSignal() != 0)
            return std::nullopt;
        QByteArray folder = process.readAllStandardOutput();
        // Strips every trailing CR and LF, so "/media/b\r\n" becomes "/media/b"; line breaks
        // inside the output are kept.
        while (folder.endsWith('\n') || folder.endsWith('\r'))
            folder.chop(1);
        return QString::fromLocal8Bit(folder);
    };
}

NextMedium AskAtTerminal(TerminalProgress& progress)
{
    // progress is captured by reference, so it must outlive the returned function.
    return [&progress](const MediumAsk& ask) -> std::optional<QString> {
        progress.EndLine();
        const bool join = !ask.need.isEmpty();
        // A split shows the refusal's reason. A join says the needed file is not of this set when
        // a file of that name is in the refused folder, and otherwise that it is not on that disk.
        if (ask.reason != MediumWanted::Next)
            progress.NotifyUser(!join ? RunTexts::DiskRefused(Refusal(ask.reason), ask.name)
                    : QFileInfo::exists(QDir(ask.refused).filePath(ask.need))
                    ? RunTexts::NotOfThisSet(QDir(ask.refused).filePath(ask.need))
                    : RunTexts::NotOnThatDisk(ask.need));
        const QString prompt = join ? RunTexts::InsertDiskHolding(ask.need, ask.medium)
                + QStringLiteral(", then type its folder (Enter: that disk is lost): ")
                                    : RunTexts::InsertNextDisk(ask.name, ask.medium)
                + QStringLiteral(", then type its folder (Enter: the same folder): ");
        std::fputs(TerminalText(prompt).constData(), stderr);
        std::fflush(stderr);
        QByteArray line;
        for (;;) {
            char c = 0;
            // Reads one byte at a time with read() rather than stdio, so a signal ends the wait
            // with EINTR. The read is retried only when no stop signal has come.
            const ssize_t got = ::read(STDIN_FILENO, &c, 1);
            if (got < 0 && errno == EINTR && TerminalProgress::StopSignal() == 0)
                continue;
            if (got <= 0) {
                std::fputs("\n", stderr);
                return std::nullopt; // end of input, or Ctrl+C
            }
            if (c == '\n')
                break;
            line += c;
        }
        // A join hears "lost" in an empty answer: a folder is never empty.
        return QString::fromLocal8Bit(line.trimmed());
    };
}
