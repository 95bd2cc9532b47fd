// Streams as a user of sundra-cli meets them: a split that reads standard input (a
// pipe), with checksums and recovery pieces made on the way, and a join that writes
// to standard output, checking each piece before it sends it.

#include "engine/pieces/piece_files.h"
#include "support/cli_runner.h"
#include "support/test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using Result = CliResult;
using TestFiles::Names;
using TestFiles::Pattern;
using TestFiles::ReadFile;
using TestFiles::WriteFile;

class TestStreams : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString At(const QString& name) const { return m_dir->filePath(name); }

    Result Run(const QStringList& arguments, const QByteArray& input = QByteArray())
    {
        return RunProgram(QStringLiteral(SUNDRA_CLI), arguments, m_dir->path(), input);
    }

    // A shell line in the test's folder, with the program as $CLI.
    Result Shell(const QString& line)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir->path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CLI"), QStringLiteral(SUNDRA_CLI));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("bash"), {QStringLiteral("-c"), line});
        Result result;
        if (!process.waitForFinished(60000))
            return result;
        result.status = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    }

    // The pieces, their checksum file and the recovery pieces of a split from a pipe
    // are, byte for byte, those of a split of the same bytes from a file.
    void splitFromAPipeIsASplitOfTheFile_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("recovery");
        QTest::addColumn<int>("pieces");
        QTest::newRow("a short last piece") << 2500 << 1000 << 0 << 3;
        QTest::newRow("an exact multiple: an empty piece after, as for a file") << 3000 << 1000 << 0 << 4;
        QTest::newRow("with recovery pieces") << 2 * 65536 + 77 << 65536 << 2 << 3;
        QTest::newRow("an empty input: one empty piece") << 0 << 1000 << 0 << 1;
        QTest::newRow("one piece") << 999 << 1000 << 1 << 1;
    }
    void splitFromAPipeIsASplitOfTheFile()
    {
        QFETCH(int, length);
        QFETCH(int, size);
        QFETCH(int, recovery);
        QFETCH(int, pieces);
        const QByteArray data = Pattern(length, 9);
        QStringList asked {QStringLiteral("--size"), QString::number(size)};
        if (recovery > 0)
            asked << QStringLiteral("--recovery") << QString::number(recovery);

        const Result split = Run(QStringList {QStringLiteral("split"), QStringLiteral("-"),
                                     QStringLiteral("--name"), QStringLiteral("backup.tar")}
                + asked,
            data);
        QVERIFY2(split.status == 0, split.err.constData());
        const QByteArray summary = "Split standard input into " + QByteArray::number(pieces);
        QVERIFY2(split.err.contains(summary), split.err.constData());

        QByteArray joined;
        for (int n = 1; n <= pieces; ++n)
            joined += ReadFile(SetFiles(At(QStringLiteral("backup.tar"))).Piece(n));
        QVERIFY(joined == data);
        QVERIFY(!QFileInfo::exists(SetFiles(At(QStringLiteral("backup.tar"))).Piece(pieces + 1)));

        // The same bytes from a file, elsewhere: the same set.
        QTemporaryDir other;
        QVERIFY(WriteFile(other.filePath(QStringLiteral("backup.tar")), data));
        const Result fromFile = RunProgram(QStringLiteral(SUNDRA_CLI),
            QStringList {QStringLiteral("split"), QStringLiteral("backup.tar")} + asked, other.path());
        if (length > size) { // a file is cut only into pieces smaller than itself
            QVERIFY2(fromFile.status == 0, fromFile.err.constData());
            QCOMPARE(ReadFile(At(QStringLiteral("backup.tar.sha256"))),
                ReadFile(other.filePath(QStringLiteral("backup.tar.sha256"))));
            for (int r = 1; r <= recovery; ++r) {
                const QString name = QStringLiteral("backup.tar.rec%1").arg(r, 3, 10, QLatin1Char('0'));
                QVERIFY(ReadFile(At(name)) == ReadFile(other.filePath(name)));
            }
        }
        const Result verify = Run({QStringLiteral("verify"), QStringLiteral("backup.tar.001")});
        QVERIFY2(verify.status == 0, verify.out.constData());
    }

    // What a split from a pipe refuses, and what it leaves: nothing.
    void splitFromAPipeRefuses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::newRow("no name") << QStringList {QStringLiteral("--size"), QStringLiteral("10")} << 10 << 2
                                 << "needs --name NAME";
        QTest::newRow("a path for a name") << QStringList {QStringLiteral("--size"), QStringLiteral("10"),
            QStringLiteral("--name"), QStringLiteral("sub/x")}
                                           << 10 << 2 << "--name takes a file name, not a path";
        QTest::newRow("a count of pieces") << QStringList {QStringLiteral("--pieces"), QStringLiteral("3"),
            QStringLiteral("--name"), QStringLiteral("x")}
                                           << 10 << 2 << "its length is known only at its end";
        QTest::newRow("past 999 pieces")
            << QStringList {QStringLiteral("--size"), QStringLiteral("1"), QStringLiteral("--name"),
                   QStringLiteral("x")}
            << 1500 << 1 << "The input ran past 999 pieces after 999 bytes; pieces of at least 2 bytes";
        QTest::newRow("more recovery pieces than pieces") << QStringList {QStringLiteral("--size"),
            QStringLiteral("10"), QStringLiteral("--name"), QStringLiteral("x"), QStringLiteral("--recovery"),
            QStringLiteral("3")} << 15 << 1 << "A split into 2 pieces can have at most 2 recovery pieces.";
    }
    void splitFromAPipeRefuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, length);
        QFETCH(int, status);
        QFETCH(QString, said);
        const Result split
            = Run(QStringList {QStringLiteral("split"), QStringLiteral("-")} + arguments, Pattern(length, 3));
        QCOMPARE(split.status, status);
        QVERIFY2(split.err.contains(said.toUtf8()), split.err.constData());
        QCOMPARE(Names(m_dir->path()), QStringList());
    }

    // A join to standard output sends the file; a piece that fails its check stops it
    // before that piece, the bytes sent being the file's exact beginning; recovery
    // pieces rebuild a lost or damaged piece before its turn.
    void joinToStandardOutput_data()
    {
        QTest::addColumn<int>("recovery");
        // "d1": piece 1 deleted, "f3": a byte of piece 3 flipped, "s": no checksum file,
        // "w": a checksum file of the whole file's line only, "W": the same, wrong
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("sentPieces"); // whole pieces sent, when the join stops
        QTest::addColumn<QString>("said"); // on standard error, when it failed
        QTest::newRow("a whole set") << 0 << "" << 0 << 5 << "";
        QTest::newRow("a damaged piece: stopped before it") << 0 << "f3" << 3 << 2 << "d.bin.003 is damaged";
        QTest::newRow("a damaged piece, rebuilt") << 2 << "f3" << 0 << 5 << "";
        QTest::newRow("a lost first piece, rebuilt") << 1 << "d1" << 0 << 5 << "";
        QTest::newRow("no checksum file: sent as they are") << 0 << "s" << 0 << 5 << "";
        QTest::newRow("the whole file's line only") << 0 << "w" << 0 << 5 << "";
        QTest::newRow("the whole file's line only, not matching")
            << 0 << "W" << 3 << 5
            << "The bytes sent do not match the SHA-256 in d.bin.sha256: do not use them";
    }
    void joinToStandardOutput()
    {
        QFETCH(int, recovery);
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(int, sentPieces);
        QFETCH(QString, said);
        constexpr int kPiece = 4096;
        const QByteArray data = Pattern(4 * kPiece + 100, 6);
        QVERIFY(WriteFile(At(QStringLiteral("d.bin")), data));
        QCOMPARE(Run({QStringLiteral("split"), QStringLiteral("d.bin"), QStringLiteral("--size"),
                         QString::number(kPiece), QStringLiteral("--recovery"), QString::number(recovery)})
                     .status,
            0);
        QVERIFY(QFile::remove(At(QStringLiteral("d.bin"))));
        const QString third = At(QStringLiteral("d.bin.003"));
        if (change == QLatin1String("f3")) {
            QByteArray bytes = ReadFile(third);
            bytes[10] = char(bytes[10] ^ 0x40);
            QVERIFY(WriteFile(third, bytes));
        } else if (change == QLatin1String("d1")) {
            QVERIFY(QFile::remove(At(QStringLiteral("d.bin.001"))));
        } else if (change == QLatin1String("s")) {
            QVERIFY(QFile::remove(At(QStringLiteral("d.bin.sha256"))));
        } else if (change.toLower() == QLatin1String("w")) {
            QByteArray whole = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
            if (change == QLatin1String("W"))
                whole[0] = whole[0] == '0' ? '1' : '0';
            QVERIFY(WriteFile(At(QStringLiteral("d.bin.sha256")), whole + "  d.bin\n"));
        }
        const QStringList before = Names(m_dir->path());

        const Result join
            = Run({QStringLiteral("join"), QStringLiteral("d.bin.001"), QStringLiteral("--stdout")});
        QCOMPARE(join.status, status);
        QVERIFY2(join.out == data.left(qMin<qsizetype>(data.size(), qsizetype(sentPieces) * kPiece)),
            qPrintable(QStringLiteral("%1 bytes sent").arg(join.out.size())));
        if (status != 0)
            QVERIFY2(join.err.contains(said.toUtf8()), join.err.constData());
        QCOMPARE(Names(m_dir->path()), before); // nothing written, nothing left behind
    }

    // A split of a pipe killed part-way (kill -9, the OOM killer) leaves no piece under
    // its name: a join finds no set, rather than a whole-looking beginning of one.
    void aKilledPipeSplitLeavesNoSet()
    {
        QProcess cli;
        cli.setWorkingDirectory(m_dir->path());
        cli.start(QStringLiteral(SUNDRA_CLI),
            {QStringLiteral("split"), QStringLiteral("-"), QStringLiteral("--name"), QStringLiteral("b.bin"),
                QStringLiteral("--size"), QStringLiteral("64K")});
        QVERIFY(cli.waitForStarted());
        cli.write(Pattern(3 * 65536, 5)); // three pieces' worth; the input stays open
        const auto waiting = [&] {
            return QDir(m_dir->path(), QStringLiteral(".sundra-*"), QDir::NoSort, QDir::Files | QDir::Hidden)
                       .entryList()
                       .size()
                >= 2;
        };
        QTRY_VERIFY_WITH_TIMEOUT(waiting(), 20000);
        const qint64 pid = cli.processId();
        QVERIFY(pid > 0); // never kill(0, …): that would stop the whole process group
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(Names(m_dir->path()).filter(QStringLiteral("b.bin")), QStringList());
        const Result join = Run({QStringLiteral("join"), QStringLiteral("b.bin.001")});
        QVERIFY(join.status != 0);
    }

    // Standard output that cannot take the file (its disk full, the file size limit):
    // the join says why, and that the bytes sent are not the file.
    void standardOutputThatCannotTakeIt()
    {
        QVERIFY(WriteFile(At(QStringLiteral("d.bin")), Pattern(300000, 4)));
        QCOMPARE(Run({QStringLiteral("split"), QStringLiteral("d.bin"), QStringLiteral("--size"),
                         QStringLiteral("64K")})
                     .status,
            0);
        const Result result
            = Shell(QStringLiteral("ulimit -f 100; \"$CLI\" join d.bin.001 --stdout >out 2>err; echo $?"));
        QCOMPARE(result.out.trimmed(), QByteArray("1"));
        QCOMPARE(ReadFile(At(QStringLiteral("err"))),
            QByteArray(
                "sundra-cli: Standard output could not take the rest of the file: the file size limit "
                "(ulimit -f) does not let this program write a file that large; the bytes sent are not "
                "the whole file: do not use them\n"));
    }

    // A reader that stops early ends the join at once and quietly, as cat ends.
    void aReaderThatStopsEndsTheJoin()
    {
        const QByteArray data = Pattern(8 * 1048576, 2);
        QVERIFY(WriteFile(At(QStringLiteral("big.bin")), data));
        QCOMPARE(Run({QStringLiteral("split"), QStringLiteral("big.bin"), QStringLiteral("--size"),
                         QStringLiteral("1MB")})
                     .status,
            0);
        const Result result = Shell(QStringLiteral(
            "\"$CLI\" join big.bin.001 --stdout 2>err | head -c 1000 >first; echo \"${PIPESTATUS[0]}\""));
        QCOMPARE(result.out.trimmed(), QByteArray("141"));
        QVERIFY(ReadFile(At(QStringLiteral("first"))) == data.left(1000));
        QCOMPARE(ReadFile(At(QStringLiteral("err"))), QByteArray());
    }

    // Standard output redirected into a file (`>`, read back to check what landed, or
    // `>>`, which the join cannot read back) after a line of the caller's: a damaged
    // piece is rebuilt when recovery pieces can, else the file ends where it began.
    void intoAFileAfterALine_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<int>("recovery");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("sentPieces");
        QTest::newRow("> rebuilt") << QStringLiteral(">") << 1 << 0 << 4;
        QTest::newRow(">> rebuilt") << QStringLiteral(">>") << 1 << 0 << 4;
        QTest::newRow("> plain") << QStringLiteral(">") << 0 << 3 << 1;
        QTest::newRow(">> plain") << QStringLiteral(">>") << 0 << 3 << 1;
    }

    void intoAFileAfterALine()
    {
        QFETCH(QString, redirect);
        QFETCH(int, recovery);
        QFETCH(int, status);
        QFETCH(int, sentPieces);
        constexpr qsizetype kPiece = 65536;
        const QByteArray data = Pattern(4 * kPiece - 100, 9);
        QVERIFY(WriteFile(At(QStringLiteral("f.bin")), data));
        QCOMPARE(Run({QStringLiteral("split"), QStringLiteral("f.bin"), QStringLiteral("--size"),
                         QStringLiteral("64K"), QStringLiteral("--recovery"), QString::number(recovery)})
                     .status,
            0);
        QVERIFY(QFile::remove(At(QStringLiteral("f.bin"))));
        QByteArray second = ReadFile(At(QStringLiteral("f.bin.002")));
        second.replace(500, 6, "DAMAGE");
        QVERIFY(WriteFile(At(QStringLiteral("f.bin.002")), second));
        const Result result = Shell(redirect == QLatin1String(">")
                ? QStringLiteral("{ echo head; \"$CLI\" join f.bin.001 --stdout; } >out")
                : QStringLiteral("echo head >out; \"$CLI\" join f.bin.001 --stdout >>out"));
        QCOMPARE(result.status, status);
        QVERIFY(ReadFile(At(QStringLiteral("out"))) == "head\n" + data.left(sentPieces * kPiece));
    }

    // Split from a pipe and joined into one: the backup line of the README.
    void aBackupThroughPipes()
    {
        const QByteArray data = Pattern(300000, 8);
        QVERIFY(WriteFile(At(QStringLiteral("archive")), data));
        const Result result = Shell(QStringLiteral(
            "cat archive | \"$CLI\" split - --name backup.tar --size 64K --recovery 2 --quiet && rm archive"
            " && rm backup.tar.002 && \"$CLI\" join backup.tar.001 --stdout | cat >restored"));
        QVERIFY2(result.status == 0, result.err.constData());
        QVERIFY(ReadFile(At(QStringLiteral("restored"))) == data);
    }
};

QTEST_GUILESS_MAIN(TestStreams)
#include "tst_streams.moc"
