/*
 * Maps commands to and from their names and lets the parser and RunCli walk the single option list
 * that Options builds.
 */
#include "cli/cli_options.h"

QString CommandName(Command command)
{
    switch (command) {
    case Command::Split: return QStringLiteral("split");
    case Command::Join: return QStringLiteral("join");
    case Command::Verify: return QStringLiteral("verify");
    case Command::Repair: return QStringLiteral("repair");
    case Command::Kit: return QStringLiteral("kit");
    }
    return QString();
}

QList<Command> AllCommands()
{
    return {Command::Split, Command::Join, Command::Verify, Command::Repair, Command::Kit};
}

std::optional<Command> CommandNamed(const QString& name)
{
    // Names are unique, so at most one command matches and the order of AllCommands decides
    // nothing.
    for (const Command command : AllCommands()) {
        if (CommandName(command) == name)
            return command;
    }
    return std::nullopt;
}

void Options::AddTo(QCommandLineParser& parser) const
{
    for (const CliOption& declared : m_all)
        parser.addOption(declared.option);
}

const CliOption* Options::NotTakenBy(Command command, const QCommandLineParser& parser) const
{
    for (const CliOption& declared : m_all) {
        // Options with an empty takenBy (help, version) are never refused; among the rest, the
        // first given in declaration order is reported.
        if (!declared.takenBy.isEmpty() && !declared.TakenBy(command) && parser.isSet(declared.option))
            return &declared;
    }
    return nullptr;
}
