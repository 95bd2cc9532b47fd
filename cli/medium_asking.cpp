#include "cli/medium_asking.h"

#include "cli/terminal_progress.h"
#include "text/native_path.h"
#include "text/run_texts.h"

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
    return QString();
}

NextMedium AskByCommand(const QString& command)
{
    return [command](const MediumAsk& ask) -> std::optional<QString> {
        QProcess process;
        // The set's name goes in the environment, never into the command's text.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SUNDRA_SET"), ask.name);
        environment.insert(QStringLiteral("SUNDRA_MEDIUM"), QString::number(ask.medium));
        environment.insert(QStringLiteral("SUNDRA_REASON"), ReasonWord(ask.reason));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setInputChannelMode(QProcess::ForwardedInputChannel);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0 || TerminalProgress::StopSignal() != 0)
            return std::nullopt;
        QByteArray folder = process.readAllStandardOutput();
        while (folder.endsWith('\n') || folder.endsWith('\r'))
            folder.chop(1);
        return QString::fromLocal8Bit(folder);
    };
}

NextMedium AskAtTerminal(TerminalProgress& progress)
{
    return [&progress](const MediumAsk& ask) -> std::optional<QString> {
        progress.EndLine();
        if (ask.reason != MediumWanted::Next)
            progress.NotifyUser(
                RunTexts::DiskRefused(ask.reason == MediumWanted::Full ? RunTexts::Refused::Full
                        : ask.reason == MediumWanted::Same             ? RunTexts::Refused::Same
                        : ask.reason == MediumWanted::ReadOnly         ? RunTexts::Refused::ReadOnly
                                                                       : RunTexts::Refused::Wrong,
                    ask.name));
        const QString prompt = RunTexts::InsertNextDisk(ask.name, ask.medium)
            + QStringLiteral(", then type its folder (Enter: the same folder): ");
        std::fputs(TerminalText(prompt).constData(), stderr);
        std::fflush(stderr);
        QByteArray line;
        for (;;) {
            char c = 0;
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
        return QString::fromLocal8Bit(line.trimmed());
    };
}
