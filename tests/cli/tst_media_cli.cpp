// `sundra-cli split --media` as a user with a few sticks meets it: the user's command
// is asked for each next disk (the set, the disk wanted and why, in its environment),
// a disk's worth of recovery pieces is said before the split and rebuilds a lost disk,
// a command that says no stops the split with the disks before it kept, and without a
// way to ask nothing is written.

#include "support/cli_runner.h"
#include "support/small_disk.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

class TestMediaCli : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<SmallDisk>> m_disks;
    QByteArray m_data;
    QString At(const QString& name) const { return m_dir->filePath(name); }

    CliResult Run(const QStringList& arguments)
    {
        return RunProgram(QStringLiteral(SUNDRA_CLI), arguments, m_dir->path());
    }

    // `count` sticks of `size`; the user's command offers stick n for disk n (the
    // first is given with --to), notes each question in asked.log, and says no when
    // it has no stick left.
    QStringList Sticks(int count, const QString& size)
    {
        QStringList paths;
        QByteArray script = "#!/bin/sh\n"
                            "echo \"$SUNDRA_SET $SUNDRA_MEDIUM $SUNDRA_REASON\" >> asked.log\n"
                            "case \"$SUNDRA_MEDIUM\" in\n";
        for (int n = 1; n <= count; ++n) {
            m_disks.push_back(std::make_unique<SmallDisk>(size));
            if (!m_disks.back()->IsMounted())
                return {};
            paths << m_disks.back()->Path();
            script += QByteArray::number(n) + ") echo '" + paths.back().toUtf8() + "' ;;\n";
        }
        script += "*) exit 1 ;;\nesac\n";
        TestFiles::WriteFile(At(QStringLiteral("next.sh")), script);
        QFile::setPermissions(
            At(QStringLiteral("next.sh")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return paths;
    }

    CliResult SplitOnto(const QStringList& sticks, const QStringList& more = {})
    {
        return Run(
            QStringList {QStringLiteral("split"), QStringLiteral("film.bin"), QStringLiteral("--size"),
                QStringLiteral("100K"), QStringLiteral("--to"), sticks.front(), QStringLiteral("--media"),
                QStringLiteral("--next-medium"), At(QStringLiteral("next.sh"))}
            + more);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_data = TestFiles::Pattern(650 * 1024 + 11, 12);
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("film.bin")), m_data));
    }
    void cleanup() { m_disks.clear(); }

    // Three sticks filled in turn; the pieces over the sticks in order are the file,
    // and with --recovery medium a join of what is left after one stick is lost
    // rebuilds it.
    void fillsSticksAndSurvivesALostOne()
    {
        const QStringList sticks = Sticks(6, QStringLiteral("260k"));
        QVERIFY2(!sticks.isEmpty(), "cannot mount a tmpfs (the tests run as root)");
        const CliResult split = SplitOnto(sticks, {QStringLiteral("--recovery"), QStringLiteral("medium")});
        QVERIFY2(split.status == 0, split.err.constData());
        QVERIFY2(split.err.contains("2 recovery pieces, one disk's worth"), split.err.constData());
        QVERIFY2(split.err.contains(QByteArray(
                     QByteArray("Disk 1 (") + sticks[0].toUtf8() + "): film.bin.001 to film.bin.002")),
            split.err.constData());
        const QList<QByteArray> asked
            = TestFiles::ReadFile(At(QStringLiteral("asked.log"))).trimmed().split('\n');
        QCOMPARE(asked.front(), QByteArray("film.bin 2 next"));
        QByteArray joined;
        for (int n = 1; n <= 7; ++n) {
            const QString name = QStringLiteral("film.bin.%1").arg(n, 3, 10, QLatin1Char('0'));
            for (const QString& stick : sticks) {
                if (QFile::exists(QDir(stick).filePath(name)))
                    joined += TestFiles::ReadFile(QDir(stick).filePath(name));
            }
        }
        QVERIFY(joined == m_data);

        // Stick 2 is lost: the rest, gathered in one folder, joins whole.
        const QString gathered = At(QStringLiteral("gathered"));
        QVERIFY(QDir().mkpath(gathered));
        const int last = int(asked.size()); // the stick the split ended on, from 0
        for (int s = 0; s < sticks.size(); ++s) {
            if (s == 1)
                continue;
            for (const QString& name : TestFiles::Names(sticks[s])) {
                if (name.endsWith(QLatin1String(".medium"))
                    || (name.endsWith(QLatin1String(".sha256")) && s != last))
                    continue;
                QVERIFY(QFile::copy(QDir(sticks[s]).filePath(name), QDir(gathered).filePath(name)));
            }
        }
        const CliResult join
            = Run({QStringLiteral("join"), QDir(gathered).filePath(QStringLiteral("film.bin.001"))});
        QVERIFY2(join.status == 0, join.err.constData());
        QVERIFY(TestFiles::ReadFile(QDir(gathered).filePath(QStringLiteral("film.bin"))) == m_data);
    }

    // The join from the sticks, one by one: the user's command says disk 2 is lost
    // (it prints nothing), and first offers a stick of another split of the same name
    // for disk 3, which is refused as not of this set; the file comes back whole.
    void joinsFromSticksWithOneLost()
    {
        const QStringList sticks = Sticks(6, QStringLiteral("260k"));
        QVERIFY2(!sticks.isEmpty(), "cannot mount a tmpfs (the tests run as root)");
        QVERIFY(SplitOnto(sticks, {QStringLiteral("--recovery"), QStringLiteral("medium")}).status == 0);
        // Another split of a file of the same name, onto a disk of its own.
        const QString other = At(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(other + QStringLiteral("/src")));
        QVERIFY(TestFiles::WriteFile(
            other + QStringLiteral("/src/film.bin"), TestFiles::Pattern(300 * 1024, 99)));
        const CliResult otherSplit = Run({QStringLiteral("split"), other + QStringLiteral("/src/film.bin"),
            QStringLiteral("--size"), QStringLiteral("100K"), QStringLiteral("--to"), other,
            QStringLiteral("--media"), QStringLiteral("--next-medium"), QStringLiteral("false")});
        QVERIFY2(otherSplit.status == 0, otherSplit.err.constData());

        QByteArray script = "#!/bin/sh\n"
                            "echo \"$SUNDRA_NEED $SUNDRA_MEDIUM $SUNDRA_REASON\" >> joined.log\n"
                            "case \"$SUNDRA_MEDIUM$SUNDRA_REASON\" in\n"
                            "2*) exit 0 ;;\n"
                            "3next) echo '"
            + other.toUtf8() + "' ;;\n";
        for (int n = 3; n <= sticks.size(); ++n)
            script += QByteArray::number(n) + "*) echo '" + sticks[n - 1].toUtf8() + "' ;;\n";
        script += "*) exit 1 ;;\nesac\n";
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("join.sh")), script));
        QFile::setPermissions(
            At(QStringLiteral("join.sh")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(QDir().mkpath(At(QStringLiteral("joined"))));
        const CliResult join = Run({QStringLiteral("join"),
            QDir(sticks[0]).filePath(QStringLiteral("film.bin.001")), QStringLiteral("--to"),
            At(QStringLiteral("joined")), QStringLiteral("--next-medium"), At(QStringLiteral("join.sh"))});
        QVERIFY2(join.status == 0, join.err.constData());
        QVERIFY2(join.err.contains("were rebuilt from the recovery pieces"), join.err.constData());
        QVERIFY(TestFiles::ReadFile(At(QStringLiteral("joined/film.bin"))) == m_data);
        const QList<QByteArray> asked
            = TestFiles::ReadFile(At(QStringLiteral("joined.log"))).trimmed().split('\n');
        QCOMPARE(asked.value(0), QByteArray("film.bin.003 2 next"));
        QCOMPARE(asked.value(1), QByteArray("film.bin.004 3 next"));
        QCOMPARE(asked.value(2), QByteArray("film.bin.004 3 wrong"));
        // Nothing was written onto a disk of the set, nor left beside the joined file.
        QCOMPARE(TestFiles::Names(At(QStringLiteral("joined"))), QStringList {QStringLiteral("film.bin")});
    }

    // The user's command says no at disk 3: the split stops with status 1, the two
    // disks before stay complete and check, nothing is left on the third; the first
    // disk alone is not taken for the set.
    void commandThatSaysNoStops()
    {
        const QStringList sticks = Sticks(2, QStringLiteral("260k"));
        QVERIFY2(!sticks.isEmpty(), "cannot mount a tmpfs (the tests run as root)");
        const CliResult split = SplitOnto(sticks);
        QCOMPARE(split.status, 1);
        QVERIFY2(split.err.contains("stopped: no disk 3 was given"), split.err.constData());
        QVERIFY2(split.err.contains("The disks filled before stay as they are"), split.err.constData());
        for (const QString& stick : sticks) {
            const CliResult check = RunProgram(QStringLiteral("sha256sum"),
                {QStringLiteral("-c"), QStringLiteral("film.bin.sha256")}, stick);
            QVERIFY2(check.status == 0, check.out.constData());
            QCOMPARE(check.out.count("OK"), 2);
        }
        // One disk of the set is not the set: verify, repair and a join into a pipe
        // refuse it rather than take its pieces for all of them.
        const QString first = QDir(sticks[0]).filePath(QStringLiteral("film.bin.001"));
        for (const QStringList& command :
            {QStringList {QStringLiteral("verify"), first}, QStringList {QStringLiteral("repair"), first},
                QStringList {QStringLiteral("join"), first, QStringLiteral("--stdout")}}) {
            const CliResult refused = Run(command);
            QVERIFY2(refused.status == 1, qPrintable(command.join(QLatin1Char(' '))));
            QVERIFY2(refused.err.contains("is on the first of several disks"), refused.err.constData());
            QVERIFY(refused.out.isEmpty());
        }
    }

    // Without --next-medium and with no terminal to ask at, nothing is written.
    void noWayToAskWritesNothing()
    {
        const QStringList sticks = Sticks(1, QStringLiteral("260k"));
        QVERIFY2(!sticks.isEmpty(), "cannot mount a tmpfs (the tests run as root)");
        const CliResult split
            = Run({QStringLiteral("split"), QStringLiteral("film.bin"), QStringLiteral("--size"),
                QStringLiteral("100K"), QStringLiteral("--to"), sticks.front(), QStringLiteral("--media")});
        QCOMPARE(split.status, 2);
        QVERIFY2(split.err.contains("--next-medium"), split.err.constData());
        QVERIFY(TestFiles::Names(sticks.front()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMediaCli)
#include "tst_media_cli.moc"
