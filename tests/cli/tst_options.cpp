// The options of sundra-cli are declared once (cli/cli_options.h): the help, the manual
// page and the shell completion must name exactly those, each for its commands.

#include "cli/cli_commands.h"
#include "cli/cli_options.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// Reads a file from the source tree as UTF-8; a file that cannot be opened yields an empty string,
// which the callers reject with QVERIFY.
QString SourceFile(const QString& path)
{
    QFile file(QStringLiteral(SUNDRA_SOURCE_DIR "/") + path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every long option a text names ("--size", or in roff "\-\-no\-checksum").
QSet<QString> LongOptionsIn(QString text)
{
    // roff writes each hyphen as "\-", so unescaping first lets one pattern find options in both
    // the help text and the manual page.
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QSet<QString> found;
    // The lookbehind skips a "--" after a word character or hyphen, so "a--b" names nothing; the
    // capture drops the dashes, giving "size" for "--size".
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--([a-z][a-z-]*)"));
    for (auto match = option.globalMatch(text); match.hasNext();)
        found.insert(match.next().captured(1));
    return found;
}

QSet<QString> Declared(const Options& o)
{
    QSet<QString> names;
    for (const CliOption& declared : o.All())
        names.insert(declared.Name());
    return names;
}

} // namespace

class TestOptions : public QObject {
    Q_OBJECT

private slots:
    void helpAndManualNameTheDeclaredOptions()
    {
        const Options o;
        QCOMPARE(LongOptionsIn(CliHelp()), Declared(o));
        const QString manual = SourceFile(QStringLiteral("cli/sundra-cli.1"));
        QVERIFY(!manual.isEmpty());
        QCOMPARE(LongOptionsIn(manual), Declared(o));
    }

    // The completion offers each command the options it takes, and no other.
    void completionOffersEachCommandItsOwn()
    {
        const Options o;
        const QString completion = SourceFile(QStringLiteral("cli/sundra-cli.bash-completion"));
        QVERIFY(!completion.isEmpty());
        // Group 1 is a case branch's command names joined by "|", group 2 the word list handed to
        // compgen -W.
        static const QRegularExpression line(
            QStringLiteral("^\\s*([a-z |]+)\\) COMPREPLY=\\(\\$\\(compgen -W \"([^\"]*)\""),
            QRegularExpression::MultilineOption);
        QSet<Command> seen;
        for (auto match = line.globalMatch(completion); match.hasNext();) {
            const auto found = match.next();
            const QSet<QString> offered = LongOptionsIn(found.captured(2));
            // One branch may serve several commands, as in "verify | repair"; each must be a known
            // command offered exactly the options whose TakenBy accepts it.
            for (const QString& name : found.captured(1).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
                const auto command = CommandNamed(name.trimmed());
                QVERIFY2(command, qPrintable(name));
                QSet<QString> takes;
                for (const CliOption& declared : o.All()) {
                    if (declared.TakenBy(*command))
                        takes.insert(declared.Name());
                }
                QCOMPARE(offered, takes);
                seen.insert(*command);
            }
        }
        // Counting distinct commands seen catches a command with no completion branch; one listed
        // in two branches counts once.
        QCOMPARE(seen.size(), AllCommands().size());
    }
};

QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
