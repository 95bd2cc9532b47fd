#pragma once

// Every option of sundra-cli, declared once: its name, its value and the commands that
// take it. The parser, the refusal of an option a command does not take, and the
// suite's check of the help, the manual page and the completion all read this list.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

#include <deque>
#include <optional>

enum class Command { Split, Join, Verify, Repair, Kit };

// "split", "join", …
QString CommandName(Command command);
std::optional<Command> CommandNamed(const QString& name);
QList<Command> AllCommands();

struct CliOption {
    QCommandLineOption option;
    QList<Command> takenBy; // none: the program's own (--help, --version)

    operator const QCommandLineOption&() const { return option; }
    QString Name() const { return option.names().constLast(); }
    bool TakenBy(Command command) const { return takenBy.contains(command); }
};

class Options {
    // First: the options below are made into it, in their order.
    std::deque<CliOption> m_all;

    const CliOption& Declare(const QStringList& names, const QString& valueName, QList<Command> takenBy)
    {
        m_all.push_back({QCommandLineOption(names, QString(), valueName), std::move(takenBy)});
        return m_all.back();
    }

public:
    const CliOption& size = Declare({QStringLiteral("size")}, QStringLiteral("size"), {Command::Split});
    const CliOption& pieces = Declare({QStringLiteral("pieces")}, QStringLiteral("count"), {Command::Split});
    const CliOption& to
        = Declare({QStringLiteral("to")}, QStringLiteral("folder"), {Command::Split, Command::Join});
    const CliOption& buffer
        = Declare({QStringLiteral("buffer")}, QStringLiteral("MB"), {Command::Split, Command::Join});
    const CliOption& noChecksum = Declare({QStringLiteral("no-checksum")}, QString(), {Command::Split});
    const CliOption& recovery
        = Declare({QStringLiteral("recovery")}, QStringLiteral("count"), {Command::Split});
    const CliOption& kit = Declare({QStringLiteral("kit")}, QString(), {Command::Split});
    const CliOption& media = Declare({QStringLiteral("media")}, QString(), {Command::Split});
    const CliOption& nextMedium = Declare(
        {QStringLiteral("next-medium")}, QStringLiteral("command"), {Command::Split, Command::Join});
    const CliOption& name = Declare({QStringLiteral("name")}, QStringLiteral("name"), {Command::Split});
    const CliOption& force = Declare({QStringLiteral("force")}, QString(), {Command::Split, Command::Join});
    const CliOption& noCheck = Declare({QStringLiteral("no-check")}, QString(), {Command::Join});
    const CliOption& toStdout = Declare({QStringLiteral("stdout")}, QString(), {Command::Join});
    const CliOption& remove = Declare({QStringLiteral("delete")}, QString(), {Command::Join});
    const CliOption& trash = Declare({QStringLiteral("trash")}, QString(), {Command::Join});
    const CliOption& quiet = Declare({QStringLiteral("quiet")}, QString(), AllCommands());
    const CliOption& help = Declare({QStringLiteral("h"), QStringLiteral("help")}, QString(), {});
    const CliOption& version = Declare({QStringLiteral("version")}, QString(), {});

    Options() = default;
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    const std::deque<CliOption>& All() const { return m_all; }
    // Every option, for the parser.
    void AddTo(QCommandLineParser& parser) const;
    // The first option given that `command` does not take; nothing when there is none.
    const CliOption* NotTakenBy(Command command, const QCommandLineParser& parser) const;
};
