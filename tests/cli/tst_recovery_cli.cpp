// Recovery pieces as a user of sundra-cli meets them: split --recovery, a join that
// rebuilds, verify's verdict on the set, repair writing the pieces back, and one loss
// too many refused with nothing written.

#include "engine/pieces/engine_texts.h"
#include "engine/pieces/piece_files.h"
#include "support/cli_runner.h"
#include "support/recovery_cases.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Result = CliResult;

class TestRecoveryCli : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_data;
    QString At(const QString& name) const { return m_dir->filePath(name); }

    Result Run(const QStringList& arguments)
    {
        return RunProgram(QStringLiteral(SUNDRA_CLI), arguments, m_dir->path());
    }

    QByteArray Pieces()
    {
        QByteArray all;
        for (int n = 1; QFileInfo::exists(SetFiles(At(QStringLiteral("v.iso"))).Piece(n)); ++n)
            all += TestFiles::ReadFile(SetFiles(At(QStringLiteral("v.iso"))).Piece(n));
        return all;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
        m_data = TestFiles::Pattern(10 * 65536 + 1234, 4);
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("v.iso")), m_data));
        const Result split = Run({QStringLiteral("split"), QStringLiteral("v.iso"), QStringLiteral("--size"),
            QStringLiteral("64K"), QStringLiteral("--recovery"), QStringLiteral("2"),
            QStringLiteral("--kit")});
        QCOMPARE(split.status, 0);
        QVERIFY2(split.err.contains("Split v.iso into 11 pieces + 2 recovery"), split.err.constData());
        QVERIFY(QFile::remove(At(QStringLiteral("v.iso"))));
    }

    void joinRebuildsAndRepairWritesBack()
    {
        QVERIFY(QFile::remove(At(QStringLiteral("v.iso.001"))));
        QByteArray seventh = TestFiles::ReadFile(At(QStringLiteral("v.iso.007")));
        seventh[100] = char(seventh[100] ^ 1);
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("v.iso.007")), seventh));

        Result verify = Run({QStringLiteral("verify"), QStringLiteral("v.iso.001")});
        QCOMPARE(verify.status, 3);
        QVERIFY2(verify.out.contains("v.iso.007: DAMAGED"), verify.out.constData());
        QVERIFY2(verify.out.contains("2 pieces missing or damaged, CAN BE REBUILT from 2 recovery pieces"),
            verify.out.constData());

        // The kit names the damaged piece and points at the program.
        const Result kit = RunProgram(QStringLiteral("sh"), {QStringLiteral("v.iso.join.sh")}, m_dir->path());
        QCOMPARE(kit.status, 3);
        QVERIFY2(kit.err.contains("can rebuild the missing or damaged pieces"), kit.err.constData());
        QVERIFY(!QFileInfo::exists(At(QStringLiteral("v.iso"))));

        const Result join = Run({QStringLiteral("join"), QStringLiteral("v.iso.001")});
        QCOMPARE(join.status, 0);
        // The joined file has them; on disk they are as they were, and the way to the
        // whole set is said.
        QVERIFY2(join.err.contains("sundra-cli: Piece files v.iso.001, v.iso.007 were rebuilt from the "
                                   "recovery pieces into the joined file.\n"),
            join.err.constData());
        QVERIFY2(join.err.contains("sundra-cli: v.iso.007 is still damaged and v.iso.001 still missing on "
                                   "disk. sundra-cli repair v.iso.001 writes them back.\n"),
            join.err.constData());
        QVERIFY(TestFiles::ReadFile(At(QStringLiteral("v.iso"))) == m_data);
        QVERIFY(QFile::remove(At(QStringLiteral("v.iso"))));

        const Result repair = Run({QStringLiteral("repair"), QStringLiteral("v.iso.001")});
        QCOMPARE(repair.status, 0);
        QVERIFY(Pieces() == m_data);
        verify = Run({QStringLiteral("verify"), QStringLiteral("v.iso.001")});
        QCOMPARE(verify.status, 0);

        // "Delete piece files when done" takes the recovery pieces too.
        QCOMPARE(
            Run({QStringLiteral("join"), QStringLiteral("v.iso.001"), QStringLiteral("--delete")}).status, 0);
        QCOMPARE(TestFiles::Names(m_dir->path()),
            QStringList({QStringLiteral("v.iso"), QStringLiteral("v.iso.join.cmd"),
                QStringLiteral("v.iso.join.sh")}));
    }

    // repair makes lost or damaged recovery pieces again, byte for byte as the split
    // made them (so the checksum file holds for them), once the data pieces are whole.
    void repairMakesRecoveryPiecesAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("verdict"); // verify's line for the set before the repair
        QTest::addColumn<QStringList>("said");
        QTest::newRow("one recovery piece lost")
            << QStringLiteral("r1") << QStringLiteral("v.iso (set): OK, 1 recovery piece")
            << QStringList {QStringLiteral("Recovery piece v.iso.rec001 was made again.")};
        QTest::newRow("a piece and a recovery piece lost")
            << QStringLiteral("d3 r2")
            << QStringLiteral("v.iso (set): 1 piece missing or damaged, CAN BE REBUILT from 1 recovery piece")
            << QStringList {QStringLiteral("Piece file v.iso.003 was rebuilt from the recovery pieces."),
                   QStringLiteral("Recovery piece v.iso.rec002 was made again.")};
        QTest::newRow("a damaged payload")
            << QStringLiteral("p2") << QStringLiteral("v.iso (set): OK, 1 recovery piece")
            << QStringList {QStringLiteral("Recovery piece v.iso.rec002 was made again.")};
        QTest::newRow("a damaged trailer")
            << QStringLiteral("t1") << QStringLiteral("v.iso (set): OK, 1 recovery piece")
            << QStringList {QStringLiteral("Recovery piece v.iso.rec001 was made again.")};
    }
    void repairMakesRecoveryPiecesAgain()
    {
        QFETCH(QString, change);
        QFETCH(QString, verdict);
        QFETCH(QStringList, said);
        const QString base = At(QStringLiteral("v.iso"));
        const QByteArray first = TestFiles::ReadFile(base + QStringLiteral(".rec001"));
        const QByteArray second = TestFiles::ReadFile(base + QStringLiteral(".rec002"));
        QVERIFY(RecoveryCases::Damage(base, 11, change));
        const Result before = Run({QStringLiteral("verify"), QStringLiteral("v.iso.001")});
        QVERIFY2(before.out.contains(QByteArray(verdict.toUtf8() + '\n')), before.out.constData());

        const Result repair = Run({QStringLiteral("repair"), QStringLiteral("v.iso.001")});
        QVERIFY2(repair.status == 0, repair.err.constData());
        QCOMPARE(QString::fromUtf8(repair.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), said);
        QVERIFY(Pieces() == m_data);
        QVERIFY(TestFiles::ReadFile(base + QStringLiteral(".rec001")) == first);
        QVERIFY(TestFiles::ReadFile(base + QStringLiteral(".rec002")) == second);
        const Result verify = Run({QStringLiteral("verify"), QStringLiteral("v.iso.001")});
        QVERIFY2(verify.status == 0, verify.out.constData());
        QCOMPARE(Run({QStringLiteral("repair"), QStringLiteral("v.iso.001")}).out,
            QByteArray("Every piece of v.iso is whole; nothing to repair\n"));
    }

    // A set of more pieces than the shell's soft limit of open files (held down to 256
    // here, as 1,024 holds a set of 999): the rebuilding join and the repair hold
    // every piece open at once, and the program raises its own limit to the hard one.
    void moreOpenPiecesThanTheSoftLimit()
    {
        const QByteArray data = TestFiles::Pattern(300 * 100 + 7, 9);
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("many.bin")), data));
        QCOMPARE(Run({QStringLiteral("split"), QStringLiteral("many.bin"), QStringLiteral("--size"),
                         QStringLiteral("100"), QStringLiteral("--recovery"), QStringLiteral("2"),
                         QStringLiteral("--quiet")})
                     .status,
            0);
        QVERIFY(QFile::remove(At(QStringLiteral("many.bin"))));
        QVERIFY(QFile::remove(At(QStringLiteral("many.bin.150"))));
        QVERIFY(QFile::remove(At(QStringLiteral("many.bin.rec002"))));
        const auto limited = [&](const char* command) {
            return RunProgram(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("ulimit -Sn 256 && \"$0\" ") + QLatin1String(command),
                    QStringLiteral(SUNDRA_CLI)},
                m_dir->path());
        };
        Result result = limited("join many.bin.001 --quiet");
        QVERIFY2(result.status == 0, result.err.constData());
        QVERIFY(TestFiles::ReadFile(At(QStringLiteral("many.bin"))) == data);
        result = limited("repair many.bin.001");
        QVERIFY2(result.status == 0, result.err.constData());
        QVERIFY(TestFiles::ReadFile(At(QStringLiteral("many.bin.150"))) == data.mid(149 * 100, 100));
        QVERIFY2(result.out.contains("many.bin.rec002 was made again"), result.out.constData());
    }

    // The table of cases, each cut and joined by sundra-cli: the joined file is the
    // source byte for byte, or the join refuses, naming every bad piece, and writes
    // nothing.
    void theTable_data() { RecoveryCases::AddRows(QStringLiteral("set.bin")); }
    void theTable()
    {
        const auto [length, pieceSize, m, change, named, refused] = RecoveryCases::Fetch();
        const QString base = At(QStringLiteral("set.bin"));
        const QByteArray data = TestFiles::Pattern(length, 5);
        QVERIFY(TestFiles::WriteFile(base, data));
        const Result split
            = Run({QStringLiteral("split"), QStringLiteral("set.bin"), QStringLiteral("--size"),
                QString::number(pieceSize), QStringLiteral("--recovery"), QString::number(m)});
        QVERIFY2(split.status == 0, split.err.constData());
        QVERIFY(QFile::remove(base));
        QVERIFY(RecoveryCases::Damage(base, int(PieceCount(length, pieceSize)), change));
        const QStringList before = TestFiles::Names(m_dir->path());

        const Result join = Run({QStringLiteral("join"), QStringLiteral("set.bin.001")});
        if (refused) {
            QCOMPARE(join.status, 3);
            QVERIFY2(join.err.contains(RecoveryCases::RefusalStart(named).toUtf8()), join.err.constData());
            QCOMPARE(TestFiles::Names(m_dir->path()), before);
            return;
        }
        QVERIFY2(join.status == 0, join.err.constData());
        QVERIFY(TestFiles::ReadFile(base) == data);
        if (!named.isEmpty())
            QVERIFY2(join.err.contains(EngineTexts::RebuiltIntoJoined(named).toUtf8()), join.err.constData());
    }

    // The only recovery piece's trailer calls an intact piece damaged: the join, the
    // join into a pipe, verify and repair agree that the recovery piece is what is
    // damaged, and the program's own log stays off the terminal.
    void aDamagedTrailerLineOnTheCommandLine()
    {
        const QString base = At(QStringLiteral("t.bin"));
        const QByteArray data = TestFiles::Pattern(5500, 7);
        QVERIFY(TestFiles::WriteFile(base, data));
        QCOMPARE(Run({QStringLiteral("split"), QStringLiteral("t.bin"), QStringLiteral("--size"),
                         QStringLiteral("1000"), QStringLiteral("--recovery"), QStringLiteral("1"),
                         QStringLiteral("--no-checksum")})
                     .status,
            0);
        QVERIFY(QFile::remove(base));
        QVERIFY(RecoveryCases::Damage(base, 6, QStringLiteral("l1")));
        const Result verify = Run({QStringLiteral("verify"), QStringLiteral("t.bin.001")});
        QCOMPARE(verify.status, 3);
        QVERIFY2(verify.out.contains("t.bin.002: OK") && verify.out.contains("t.bin.rec001: DAMAGED"),
            verify.out.constData());
        const Result join = Run({QStringLiteral("join"), QStringLiteral("t.bin.001")});
        QVERIFY2(join.status == 0, join.err.constData());
        QVERIFY(TestFiles::ReadFile(base) == data);
        QVERIFY2(!join.err.contains("sundra.engine"), join.err.constData());
        const Result repair = Run({QStringLiteral("repair"), QStringLiteral("t.bin.001")});
        QVERIFY2(repair.status == 0 && repair.out.contains("t.bin.rec001"), repair.out.constData());
        QCOMPARE(Run({QStringLiteral("verify"), QStringLiteral("t.bin.001")}).status, 0);
    }

    void oneLossTooMany()
    {
        for (const char* n : {"v.iso.002", "v.iso.005", "v.iso.011"})
            QVERIFY(QFile::remove(At(QString::fromLatin1(n))));
        const QStringList before = TestFiles::Names(m_dir->path());
        // The set is named once, its pieces by number; each command says what it cannot do.
        const QList<std::pair<const char*, const char*>> commands {
            {"join", "the pieces cannot be joined"}, {"repair", "they cannot be written back"}};
        for (const auto& [command, cannot] : commands) {
            const Result result = Run({QString::fromLatin1(command), QStringLiteral("v.iso.001")});
            QCOMPARE(result.status, 3);
            const QByteArray said
                = QByteArray("Pieces 002, 005 and 011 of v.iso are missing or damaged and 2 "
                             "recovery pieces can rebuild at most 2; ")
                + cannot + '\n';
            QVERIFY2(result.err.contains(said), result.err.constData());
            QCOMPARE(TestFiles::Names(m_dir->path()), before);
        }
    }

    // A checksum file that cannot be read stops every command before anything else is
    // said of the set, the file standing at the joined name included.
    void unreadableChecksumFileComesFirst()
    {
        QVERIFY(QFile::remove(At(QStringLiteral("v.iso.004"))));
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("v.iso.sha256")), "not a checksum file\n"));
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("v.iso")), "an older file"));
        const QStringList before = TestFiles::Names(m_dir->path());
        for (const char* command : {"join", "verify", "repair"}) {
            const Result result = Run({QString::fromLatin1(command), QStringLiteral("v.iso.001")});
            QCOMPARE(result.status, 3);
            QVERIFY2(result.err.contains(
                         "The checksum file v.iso.sha256 cannot be read, the pieces cannot be joined"),
                result.err.constData());
            QCOMPARE(TestFiles::Names(m_dir->path()), before);
        }
    }
};

QTEST_GUILESS_MAIN(TestRecoveryCli)

#include "tst_recovery_cli.moc"
