// sundra-cli as a user runs it: command lines with their exit status, message and
// files on disk; the same pieces and checksum file as the window; Ctrl+C in the middle
// of a run; and the self-join kit run for real.

#include "cli/cli_arguments.h"
#include "cli/join_kit.h"
#include "engine/pieces/piece_files.h"
#include "main_window/main_window.h"
#include "main_window/path_field.h"
#include "settings/pref_keys.h"
#include "settings/prefs_file.h"
#include "support/cli_runner.h"
#include "support/recorders.h"
#include "support/test_files.h"
#include "text/native_path.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A list of arguments from plain ASCII texts.
QStringList A(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

// The list sorted by code point, to compare folder listings whatever their order.
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

using Result = CliResult;

class TestCli : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString At(const QString& name) const { return m_dir->filePath(name); }

    Result Run(const QStringList& arguments)
    {
        return RunProgram(QStringLiteral(SUNDRA_CLI), arguments, m_dir->path());
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    }

    void sizes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("bytes"); // 0: refused
        QTest::newRow("bytes") << QString::fromUtf8("4096") << qint64(4096);
        QTest::newRow("MB") << QString::fromUtf8("100MB") << qint64(100) * 1048576;
        QTest::newRow("M") << QString::fromUtf8("100M") << qint64(100) * 1048576;
        QTest::newRow("1.5GB") << QString::fromUtf8("1.5GB") << qint64(1610612736);
        QTest::newRow("space and case") << QString::fromUtf8("2 kb") << qint64(2048);
        QTest::newRow("B") << QString::fromUtf8("10b") << qint64(10);
        QTest::newRow("zero") << QString::fromUtf8("0") << qint64(0);
        QTest::newRow("below a byte") << QString::fromUtf8("0.5") << qint64(0);
        QTest::newRow("negative") << QString::fromUtf8("-5M") << qint64(0);
        QTest::newRow("unknown unit") << QString::fromUtf8("5TB") << qint64(0);
        QTest::newRow("words") << QString::fromUtf8("big") << qint64(0);
    }

    void sizes()
    {
        QFETCH(QString, text);
        QFETCH(qint64, bytes);
        const auto parsed = ParseSize(text);
        QCOMPARE(parsed.value_or(0), bytes);
    }

    void pieceCounts()
    {
        // The smallest size that gives the count, as the split counts pieces.
        QCOMPARE(PieceSizeForCount(10, 6).value_or(0), qint64(2));
        QCOMPARE(PieceSizeForCount(10000, 3).value_or(0), qint64(3334));
        QCOMPARE(PieceCount(10000, 3334), qint64(3));
        QVERIFY(!PieceSizeForCount(10, 8)); // 1 byte gives 11 pieces, 2 bytes 6
        QVERIFY(!PieceSizeForCount(10, 1));
    }

    // Command lines, their exit status, the message on stderr and what is on disk.
    void commandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("files"); // the folder's names afterwards

        const QStringList start {QStringLiteral("data.bin")};
        const QStringList split3 {QStringLiteral("data.bin"), QStringLiteral("data.bin.001"),
            QStringLiteral("data.bin.002"), QStringLiteral("data.bin.003"),
            QStringLiteral("data.bin.sha256")};
        QTest::newRow("split by size")
            << A({"split", "data.bin", "--size", "1K"}) << 0 << QByteArray("") << split3;
        QTest::newRow("split by count")
            << A({"split", "data.bin", "--pieces", "3", "--quiet"}) << 0 << QByteArray("") << split3;
        QTest::newRow("split without checksum") << A({"split", "data.bin", "--size", "1K", "--no-checksum"})
                                                << 0 << QByteArray("") << split3.mid(0, 4);
        QTest::newRow("missing file") << A({"split", "none.bin", "--size", "1K"}) << 1
                                      << QByteArray("The specified split file does not exist") << start;
        QTest::newRow("missing folder") << A({"split", "data.bin", "--size", "1K", "--to", "nowhere"}) << 1
                                        << QByteArray("The specified split folder does not exist") << start;
        QTest::newRow("size not a size") << A({"split", "data.bin", "--size", "lots"}) << 2
                                         << QByteArray("Invalid piece size specified") << start;
        QTest::newRow("size as large as the file")
            << A({"split", "data.bin", "--size", "2500"}) << 2
            << QByteArray("The split size cannot equal or exceed the size of the file being split") << start;
        QTest::newRow("over 999 pieces")
            << A({"split", "data.bin", "--size", "2"}) << 2
            << QByteArray("Pieces exceed 999, they must not. Try again.") << start;
        QTest::newRow("no size") << A({"split", "data.bin"}) << 2 << QByteArray("--size") << start;
        QTest::newRow("unknown option")
            << A({"split", "data.bin", "--sise", "1K"}) << 2 << QByteArray("sise") << start;
        QTest::newRow("join option on split")
            << A({"split", "data.bin", "--size", "1K", "--trash"}) << 2 << QByteArray("--trash") << start;
        QTest::newRow("unknown command")
            << A({"cut", "data.bin"}) << 2 << QByteArray("unknown command") << start;
        QTest::newRow("join without pieces") << A({"join", "data.bin.001"}) << 1
                                             << QByteArray("The specified join file does not exist") << start;
        QTest::newRow("join of a file that is not 001")
            << A({"join", "data.bin"}) << 1 << QByteArray("The specified join file must end in .001")
            << start;
    }

    void commandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QByteArray, message);
        QFETCH(QStringList, files);
        QVERIFY2(TestFiles::WriteFile(At(QStringLiteral("data.bin")), TestFiles::Pattern(2500)),
            qPrintable(qt_error_string()));
        const Result result = Run(arguments);
        QCOMPARE(result.status, status);
        QVERIFY2(result.err.contains(message), result.err.constData());
        QCOMPARE(TestFiles::Names(m_dir->path()), files);
    }

    // What the window would ask about is refused, with a hint; --force goes ahead.
    void forceOverridesTheQuestions()
    {
        const QByteArray data = TestFiles::Pattern(2500);
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("data.bin")), data));
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("data.bin.005")), "stale"));
        Result result = Run(A({"split", "data.bin", "--size", "1K"}));
        QCOMPARE(result.status, 1);
        QVERIFY(result.err.contains("Piece files already exists; use --force"));
        QCOMPARE(Run(A({"split", "data.bin", "--size", "1K", "--force"})).status, 0);
        QVERIFY(!QFileInfo::exists(At(QStringLiteral("data.bin.005"))));

        result = Run(A({"join", "data.bin.001"}));
        QCOMPARE(result.status, 1);
        QVERIFY(result.err.contains("Target file already exists; use --force"));
        QCOMPARE(TestFiles::ReadFile(At(QStringLiteral("data.bin"))), data);
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("data.bin")), "older"));
        QCOMPARE(Run(A({"join", "data.bin.001", "--force", "--delete"})).status, 0);
        QCOMPARE(TestFiles::ReadFile(At(QStringLiteral("data.bin"))), data);
        QCOMPARE(TestFiles::Names(m_dir->path()), QStringList {QStringLiteral("data.bin")});

        // An uneven set is refused as a failed set check unless forced.
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("u.bin.001")), "aaaa"));
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("u.bin.002")), "bb"));
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("u.bin.003")), "cccc"));
        result = Run(A({"join", "u.bin.001"}));
        QCOMPARE(result.status, 3);
        QVERIFY(result.err.contains("u.bin.002 is smaller than the pieces before it; use --force"));
        QCOMPARE(Run(A({"join", "u.bin.001", "--force"})).status, 0);
        QCOMPARE(TestFiles::ReadFile(At(QStringLiteral("u.bin"))), QByteArray("aaaabbcccc"));
    }

    // Any file of a set names it to verify, and says the same of it; repair takes its
    // first piece only.
    void anyFileNamesTheSetToVerify()
    {
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("n.bin")), TestFiles::Pattern(5000)));
        QCOMPARE(Run(A({"split", "n.bin", "--size", "2000", "--recovery", "1", "--kit"})).status, 0);
        QVERIFY(QFile::remove(At(QStringLiteral("n.bin"))));
        const Result first = Run(A({"verify", "n.bin.001"}));
        QCOMPARE(first.status, 0);
        QVERIFY(first.out.contains("n.bin.rec001: OK"));
        for (const char* name :
            {"n.bin.sha256", "n.bin.rec001", "n.bin.join.sh", "n.bin.join.cmd", "n.bin"}) {
            const Result result = Run(A({"verify", name}));
            QCOMPARE(result.status, 0);
            QCOMPARE(result.out, first.out);
        }
        QVERIFY(Run(A({"repair", "n.bin.rec001"})).status != 0);
    }

    // verify and join tell damage (status 3) from other trouble, and name the piece.
    void damageIsStatus3()
    {
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("d.bin")), TestFiles::Pattern(5000)));
        QCOMPARE(Run(A({"split", "d.bin", "--size", "2000"})).status, 0);
        QVERIFY(QFile::remove(At(QStringLiteral("d.bin"))));
        QByteArray second = TestFiles::ReadFile(At(QStringLiteral("d.bin.002")));
        second[7] = char(second[7] ^ 4);
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("d.bin.002")), second));

        Result result = Run(A({"verify", "d.bin.sha256"}));
        QCOMPARE(result.status, 3);
        QCOMPARE(result.out,
            QByteArray("d.bin.001: OK\nd.bin.002: DAMAGED\nd.bin.003: OK\nd.bin (whole file from the "
                       "pieces): DAMAGED\n"));
        result = Run(A({"join", "d.bin.001", "--delete"}));
        QCOMPARE(result.status, 3);
        QVERIFY(result.err.contains("Piece file d.bin.002 is damaged (its checksum does not match)"));
        QCOMPARE(TestFiles::Names(m_dir->path()).size(), 4);

        QVERIFY(QFile::remove(At(QStringLiteral("d.bin.003"))));
        result = Run(A({"verify", "d.bin.001"}));
        QCOMPARE(result.status, 3);
        QVERIFY(result.out.contains("d.bin.003: MISSING"));
    }

    // The command line and the window cut the same pieces and write the same checksum
    // file.
    void sameAsTheWindow()
    {
        const QByteArray data = TestFiles::Pattern(3 * 1048576 + 17);
        QVERIFY(QDir().mkpath(At(QStringLiteral("cli"))) && QDir().mkpath(At(QStringLiteral("window"))));
        for (const char* side : {"cli", "window"})
            QVERIFY(TestFiles::WriteFile(At(QString::fromLatin1(side) + QStringLiteral("/v.iso")), data));
        QCOMPARE(Run(A({"split", "cli/v.iso", "--size", "1M"})).status, 0);

        WriteFirstRunDefaults();
        RecordingMessages messages;
        RecordingAlert alert;
        MainWindow* w = MainWindow::Instance();
        w->show();
        w->edSplitFile->setText(At(QStringLiteral("window/v.iso")));
        w->pmSize->setCurrentIndex(2);
        w->edSize->setText(QStringLiteral("1"));
        w->btnSplit->click();
        QCOMPARE(messages.log, QStringList());
        delete w;

        for (const char* name : {"v.iso.001", "v.iso.002", "v.iso.003", "v.iso.004", "v.iso.sha256"}) {
            const QString file = QString::fromLatin1(name);
            QCOMPARE(TestFiles::ReadFile(At(QStringLiteral("cli/") + file)),
                TestFiles::ReadFile(At(QStringLiteral("window/") + file)));
        }
        QCOMPARE(TestFiles::Names(At(QStringLiteral("cli"))), TestFiles::Names(At(QStringLiteral("window"))));
    }

    // Ctrl+C (and SIGTERM) in the middle of a real run: the split's pieces go, and the
    // status says which signal stopped it; kill -9 leaves no piece under its name.
    void interruptLeavesNothing_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl+C") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        // No clean-up of its own: the pieces written wait under hidden names, and no
        // piece stands under its final name.
        QTest::newRow("kill -9") << int(SIGKILL);
    }

    void interruptLeavesNothing()
    {
        QFETCH(int, signal);
        // Mostly hole, so the copy is quick and the checksums (over zeros) keep it busy.
        const QString source = At(QStringLiteral("big.img"));
        QVERIFY(TestFiles::MakeSparse(source, qint64(3) << 30));
        QVERIFY(TestFiles::WriteAt(source, (qint64(3) << 30) - 4096, TestFiles::Pattern(4096)));
        QProcess cli;
        cli.setWorkingDirectory(m_dir->path());
        cli.start(QStringLiteral(SUNDRA_CLI), A({"split", "big.img", "--size", "100M", "--quiet"}));
        QVERIFY(cli.waitForStarted());
        // The first piece is complete: it waits under a hidden name for the others.
        const auto waiting = [&] {
            return !QDir(m_dir->path(), QStringLiteral(".sundra-*"), QDir::NoSort, QDir::Files | QDir::Hidden)
                        .entryList()
                        .isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(waiting(), 20000);
        QVERIFY(cli.processId() > 0); // never kill(0, …): that would stop the whole process group
        QCOMPARE(::kill(pid_t(cli.processId()), signal), 0);
        QVERIFY(cli.waitForFinished(20000));
        if (signal == SIGKILL) {
            QCOMPARE(cli.exitStatus(), QProcess::CrashExit);
            QStringList shown;
            for (const QString& name : TestFiles::Names(m_dir->path())) {
                if (!name.startsWith(QLatin1String(".sundra-")))
                    shown << name;
            }
            QCOMPARE(shown, QStringList {QStringLiteral("big.img")});
            return;
        }
        QCOMPARE(cli.exitCode(), 128 + signal);
        QCOMPARE(TestFiles::Names(m_dir->path()), QStringList {QStringLiteral("big.img")});
    }

    // The shell kit joins a real set with sh and checks it; it never overwrites an
    // existing file; on a damaged set it removes the damaged join and leaves no NAME.
    // A name near the 255-byte limit works too: the join's own name is short.
    void shellKitForReal_data()
    {
        QTest::addColumn<QString>("name");
        const QString special = QStringLiteral("-it's a 100% & ü $(touch x) `y` !.bin");
        QTest::newRow("the shell's special characters") << special;
        // Names near the 255-byte limit; 246 bytes is the longest that leaves room for
        // NAME.join.cmd beside it.
        for (const int bytes : {240, 246}) {
            QString longName = special;
            while (longName.toUtf8().size() < bytes)
                longName.prepend(QLatin1Char('L'));
            QTest::addRow("%d bytes", bytes) << longName;
        }
    }

    void shellKitForReal()
    {
        QFETCH(QString, name);
        const QByteArray data = TestFiles::Pattern(5000);
        QVERIFY(TestFiles::WriteFile(At(name), data));
        QCOMPARE(Run(QStringList {QStringLiteral("split"), QStringLiteral("./") + name,
                         QStringLiteral("--size"), QStringLiteral("2000"), QStringLiteral("--kit")})
                     .status,
            0);
        QVERIFY(QFile::remove(At(name)));
        const QStringList kitAndPieces = TestFiles::Names(m_dir->path());
        const auto runKit = [&] {
            QProcess sh;
            sh.setWorkingDirectory(QDir::rootPath()); // the kit finds its own folder
            sh.start(QStringLiteral("/bin/sh"), {At(name + QStringLiteral(".join.sh"))});
            sh.waitForFinished(30000);
            return Result {sh.exitCode(), sh.readAllStandardOutput(), sh.readAllStandardError()};
        };
        Result result = runKit();
        QCOMPARE(result.status, 0);
        QVERIFY2(result.out.contains("The check passed"), QByteArray(result.out + result.err).constData());
        QCOMPARE(TestFiles::ReadFile(At(name)), data);
        QCOMPARE(Sorted(TestFiles::Names(m_dir->path())), Sorted(QStringList(kitAndPieces) << name));
        QVERIFY(!QFileInfo::exists(QDir::root().filePath(QStringLiteral("x")))); // nothing ran

        result = runKit();
        QCOMPARE(result.status, 1);
        QVERIFY(result.err.contains("already exists"));
        QCOMPARE(TestFiles::ReadFile(At(name)), data);

        QVERIFY(QFile::remove(At(name)));
        QByteArray piece = TestFiles::ReadFile(At(name + QStringLiteral(".003")));
        piece[0] = char(piece[0] ^ 1);
        QVERIFY(TestFiles::WriteFile(At(name + QStringLiteral(".003")), piece));
        result = runKit();
        QCOMPARE(result.status, 3);
        // The kit checks each piece against its line first, and names the bad one.
        QVERIFY2(
            result.err.contains(QStringLiteral("Piece file %1.003 is damaged (its SHA-256 does not match), "
                                               "nothing was joined.")
                                    .arg(name)
                                    .toUtf8()),
            result.err.constData());
        QCOMPARE(TestFiles::Names(m_dir->path()), kitAndPieces);
    }

    // A plain set with another user's file in a piece's place: refused with whose it
    // is and a hint; --force, the user's word, joins it.
    void anotherUsersPieceNeedsForce()
    {
        for (int n = 1; n <= 3; ++n)
            QVERIFY(
                TestFiles::WriteFile(At(QStringLiteral("p.bin.00%1").arg(n)), TestFiles::Pattern(1000, n)));
        QVERIFY2(::chown(QFile::encodeName(At(QStringLiteral("p.bin.002"))).constData(), 65534, 65534) == 0,
            "the suite runs as root");
        const Result refused = Run(A({"join", "p.bin.001"}));
        QCOMPARE(refused.status, 1);
        QVERIFY2(
            refused.err.contains("Piece file p.bin.002 belongs to another user (nobody), not to you or the "
                                 "owner of the other pieces; use --force to join them anyway"),
            refused.err.constData());
        QVERIFY(!QFileInfo::exists(At(QStringLiteral("p.bin"))));
        QCOMPARE(Run(A({"join", "p.bin.001", "--force"})).status, 0);
        QCOMPARE(TestFiles::ReadFile(At(QStringLiteral("p.bin"))).size(), 3000);
    }

    // A checksum file another user put beside the set (a shared folder) does not
    // speak for it: the kit takes only what the set trusts, as verify does, and joins
    // the intact pieces rather than call them damaged by the stranger's lines.
    void kitTakesOnlyTrustedLines()
    {
        const QByteArray data = TestFiles::Pattern(5000, 3);
        QVERIFY(TestFiles::WriteFile(At(QStringLiteral("f.bin")), data));
        QCOMPARE(Run(A({"split", "f.bin", "--size", "2000", "--no-checksum"})).status, 0);
        QVERIFY(QFile::remove(At(QStringLiteral("f.bin"))));
        QByteArray planted;
        for (const char* piece : {"f.bin.001", "f.bin.002", "f.bin.003"})
            planted += QByteArray(64, 'a') + "  " + piece + "\n";
        const QString sidecar = At(QStringLiteral("f.bin.sha256"));
        QVERIFY(TestFiles::WriteFile(sidecar, planted));
        QVERIFY2(
            ::chown(QFile::encodeName(sidecar).constData(), 65534, 65534) == 0, "the suite runs as root");
        QCOMPARE(Run(A({"kit", "f.bin.001"})).status, 0);
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"), {At(QStringLiteral("f.bin.join.sh"))});
        QVERIFY(sh.waitForFinished(30000));
        QVERIFY2(sh.exitCode() == 0, sh.readAllStandardError().constData());
        QCOMPARE(TestFiles::ReadFile(At(QStringLiteral("f.bin"))), data);
    }

    // In a shared folder (mode 1777) another user has put links to a file of someone
    // else's under the names a kit run would take for its join. The kit passes over
    // them: that file keeps its bytes, and NAME is a plain file with the joined bytes.
    // Without mktemp the kit picks its names itself, and the links take the first ten.
    void shellKitPassesOverPlantedLinks_data()
    {
        QTest::addColumn<bool>("mktemp");
        QTest::newRow("with mktemp") << true;
        QTest::newRow("without mktemp") << false;
    }

    void shellKitPassesOverPlantedLinks()
    {
        QFETCH(bool, mktemp);
        if (::getuid() != 0)
            QSKIP("needs root to act as another user");
        QTemporaryDir shared;
        QVERIFY2(shared.isValid(), qPrintable(shared.errorString()));
        QVERIFY2(
            ::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0, qPrintable(qt_error_string()));
        const QString precious = At(QStringLiteral("precious"));
        QVERIFY(TestFiles::WriteFile(precious, "the victim's own bytes"));

        const QString name = QStringLiteral("shared.bin");
        const QByteArray data = TestFiles::Pattern(3000);
        KitSet set {name, {name + QStringLiteral(".001"), name + QStringLiteral(".002")},
            QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()};
        QVERIFY(TestFiles::WriteFile(shared.filePath(set.pieces.at(0)), data.left(2000)));
        QVERIFY(TestFiles::WriteFile(shared.filePath(set.pieces.at(1)), data.mid(2000)));
        QVERIFY(WriteKit(shared.filePath(name), set));
        const QStringList kitAndPieces = TestFiles::Names(shared.path());

        QByteArray path = qgetenv("PATH");
        if (!mktemp) {
            // The tools the kit uses, without mktemp.
            QVERIFY(QDir().mkpath(At(QStringLiteral("bin"))));
            for (const char* tool : {"cat", "dirname", "mv", "rm", "sha256sum", "cut", "chmod"}) {
                const QString found = QStandardPaths::findExecutable(QString::fromLatin1(tool));
                QVERIFY2(!found.isEmpty(), tool);
                QVERIFY(QFile::link(found, At(QStringLiteral("bin/")) + QString::fromLatin1(tool)));
            }
            path = QFile::encodeName(At(QStringLiteral("bin")));
        }
        QByteArrayList environment;
        for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList()) {
            if (!entry.startsWith(QStringLiteral("PATH=")))
                environment << entry.toUtf8();
        }
        environment << "PATH=" + path;
        std::vector<char*> envp;
        for (QByteArray& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        QByteArray sh = "/bin/sh";
        QByteArray kit = QFile::encodeName(shared.filePath(name + QStringLiteral(".join.sh")));
        char* argv[] = {sh.data(), kit.data(), nullptr};
        const int output = ::open(QFile::encodeName(At(QStringLiteral("kit.out"))).constData(),
            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QVERIFY2(output >= 0, qPrintable(qt_error_string()));

        // The kit's shell is held before it starts until the links for its process id
        // are in place.
        int go[2];
        QVERIFY(::pipe2(go, O_CLOEXEC) == 0);
        const pid_t kitProcess = ::fork();
        if (kitProcess == 0) {
            char byte;
            if (::read(go[0], &byte, 1) != 1 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0)
                ::_exit(125);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(go[0]);
        ::close(output);
        QByteArrayList planted;
        const QByteArray pid = QByteArray::number(kitProcess);
        const QByteArray folder = QFile::encodeName(shared.path()) + '/';
        planted << folder + '.' + name.toUtf8() + ".joining." + pid; // where kits used to write
        for (int n = 0; n < 10; ++n)
            planted << folder + ".sundra-join." + pid + '.' + QByteArray::number(n);
        const QByteArray target = QFile::encodeName(precious);
        const pid_t planter = ::fork();
        if (planter == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            for (const QByteArray& link : planted) {
                if (::symlink(target.constData(), link.constData()) != 0)
                    ::_exit(3);
            }
            ::_exit(0);
        }
        int status = -1;
        QCOMPARE(::waitpid(planter, &status, 0), planter);
        const bool plantedAll = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        QCOMPARE(::write(go[1], "g", 1), ssize_t(1));
        ::close(go[1]);
        QCOMPARE(::waitpid(kitProcess, &status, 0), kitProcess);
        QVERIFY(plantedAll);

        const QByteArray said = TestFiles::ReadFile(At(QStringLiteral("kit.out")));
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, said.constData());
        QVERIFY2(said.contains("The check passed"), said.constData());
        QCOMPARE(TestFiles::ReadFile(precious), QByteArray("the victim's own bytes"));
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(shared.filePath(name)).constData(), &st) == 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_uid, uid_t(0));
        QCOMPARE(TestFiles::ReadFile(shared.filePath(name)), data);
        // The links are left as they were, and no join is left behind.
        QStringList expected = QStringList(kitAndPieces) << name;
        for (const QByteArray& link : planted) {
            QCOMPARE(QFileInfo(QFile::decodeName(link)).symLinkTarget(), precious);
            expected << QFileInfo(QFile::decodeName(link)).fileName();
        }
        QCOMPARE(Sorted(TestFiles::Names(shared.path())), Sorted(expected));
    }

    // The Windows kit, by its exact text: names quoted, % doubled, CRLF line ends, the
    // join under a short name of its own that is new in the folder, checked before it
    // gets its name and removed when damaged, certutil's answer read from a file (no
    // second cmd to expand % again), and a kit without certutil saying it could not check.
    void windowsKitText()
    {
        KitSet set;
        set.name = QStringLiteral("a 50% & b!.bin");
        set.pieces = {set.name + QStringLiteral(".001"), set.name + QStringLiteral(".002")};
        set.sha256 = QByteArray(64, 'a');
        const QByteArray expected = QByteArray(
            "@echo off\r\n"
            "rem Joins the pieces of a 50%% & b!.bin back into one file and checks it.\r\n"
            "rem Made by Brackenhold Sundra; needs nothing but Windows. Double-click it, or run it in its "
            "folder.\r\n"
            "setlocal DisableDelayedExpansion\r\n"
            "chcp 65001 >nul\r\n"
            "cd /d \"%~dp0\"\r\n"
            "if exist \"a 50%% & b!.bin\" (\r\n"
            "    echo \"a 50%% & b!.bin\" already exists; move it away first, nothing was joined.\r\n"
            "    exit /b 1\r\n"
            ")\r\n"
            ":pick\r\n"
            "set \"partial=sundra-join-%RANDOM%.tmp\"\r\n"
            "if exist \"%partial%\" goto pick\r\n"
            "copy /b \"a 50%% & b!.bin.001\" \"%partial%\" >nul\r\n"
            "if errorlevel 1 goto failed\r\n"
            "copy /b \"%partial%\" + \"a 50%% & b!.bin.002\" \"%partial%\" >nul\r\n"
            "if errorlevel 1 goto failed\r\n"
            "set \"expected=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\r\n"
            "where certutil >nul 2>&1\r\n"
            "if errorlevel 1 (\r\n"
            "    set \"why=there is no certutil here\"\r\n"
            "    goto unchecked\r\n"
            ")\r\n"
            "certutil -hashfile \"%partial%\" SHA256 >\"%partial%.check\"\r\n"
            "if errorlevel 1 (\r\n"
            "    del \"%partial%.check\" 2>nul\r\n"
            "    set \"why=certutil failed\"\r\n"
            "    goto unchecked\r\n"
            ")\r\n"
            "set \"actual=\"\r\n"
            "for /f \"usebackq skip=1 delims=\" %%h in (\"%partial%.check\") do if not defined actual "
            "set \"actual=%%h\"\r\n"
            "del \"%partial%.check\"\r\n"
            "set \"actual=%actual: =%\"\r\n"
            "if /i not \"%actual%\"==\"%expected%\" (\r\n"
            "    del \"%partial%\"\r\n"
            "    echo Joining \"a 50%% & b!.bin\" FAILED the check: its SHA-256 does not match, a piece is "
            "damaged. The damaged join was removed; nothing was joined.\r\n"
            "    exit /b 3\r\n"
            ")\r\n"
            "ren \"%partial%\" \"a 50%% & b!.bin\"\r\n"
            "if errorlevel 1 goto failed\r\n"
            "echo Joined \"a 50%% & b!.bin\". The check passed: its SHA-256 matches.\r\n"
            "exit /b 0\r\n"
            ":unchecked\r\n"
            "ren \"%partial%\" \"a 50%% & b!.bin\"\r\n"
            "if errorlevel 1 goto failed\r\n"
            "echo Joined \"a 50%% & b!.bin\". It could not be checked: %why%.\r\n"
            "exit /b 0\r\n"
            ":failed\r\n"
            "if exist \"%partial%\" del \"%partial%\"\r\n"
            "echo Joining failed: a piece is missing or unreadable.\r\n"
            "exit /b 1\r\n");
        QCOMPARE(WindowsKit(set), expected);
    }

    // A name that could end a line of a script, or break cmd.exe's quotes, gets no kit.
    void kitRefusesUnsafeNames()
    {
        for (const char* bad : {"line\nfeed.bin", "quote\".bin", "tab\t.bin"}) {
            const QString name = QString::fromUtf8(bad);
            QVERIFY(!KitCanName(name));
            QVERIFY(TestFiles::WriteFile(At(name + QStringLiteral(".001")), "aa"));
            QVERIFY(TestFiles::WriteFile(At(name + QStringLiteral(".002")), "b"));
            const Result result = Run(QStringList {QStringLiteral("kit"), name + QStringLiteral(".001")});
            QCOMPARE(result.status, 1);
            QVERIFY(result.err.contains("no join kit"));
            QVERIFY(!QFileInfo::exists(At(name + QStringLiteral(".join.sh"))));
        }
    }

    // A name that is not UTF-8 (Latin-1 "caf\xe9.bin") splits, verifies, joins and is
    // repaired byte for byte; the checksum file names it as sha256sum does, messages
    // give its bytes back as ls would, and --kit is refused before anything is written
    // (a Windows script cannot name it). The shell passes the bytes: QProcess cannot.
    void namesThatAreNotUtf8()
    {
        const QByteArray bytes("caf\xe9.bin");
        const QString name = PathFromNative(bytes);
        const QByteArray data = TestFiles::Pattern(100000);
        const TestFiles::EmptiedByBytes emptied(m_dir->path());
        QVERIFY(TestFiles::WriteFile(At(name), data));
        const auto shell = [&](const char* line) {
            return RunProgram(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("N=$(printf 'caf\\351.bin'); ") + QLatin1String(line),
                    QStringLiteral(SUNDRA_CLI)},
                m_dir->path());
        };

        Result result = shell(R"("$0" split "$N" --size 30000 --recovery 1 --kit)");
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains("not UTF-8"), result.err.constData());
        QCOMPARE(TestFiles::Names(m_dir->path()), QStringList {name});

        result = shell(R"("$0" split "$N" --size 30000 --recovery 1)");
        QCOMPARE(result.status, 0);
        QVERIFY2(
            result.err.contains(QByteArray("Split " + bytes + " into 4 pieces")), result.err.constData());
        QStringList expected {name};
        for (const char* suffix : {".001", ".002", ".003", ".004", ".rec001", ".sha256"})
            expected << name + QLatin1String(suffix);
        expected.sort();
        QCOMPARE(TestFiles::Names(m_dir->path()), expected);
        QVERIFY(TestFiles::ReadFile(At(name + QStringLiteral(".sha256")))
                    .contains(QByteArray("  " + bytes + ".001\n")));
        result = shell(R"(sha256sum -c "$N.sha256")");
        QVERIFY2(result.status == 0, result.out.constData());

        result = shell(R"("$0" verify "$N.001")");
        QCOMPARE(result.status, 0);
        QVERIFY(result.out.contains(QByteArray(bytes + ".002: OK")));

        QCOMPARE(::unlink(NativePath(At(name + QStringLiteral(".002"))).constData()), 0);
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("out")));
        result = shell(R"("$0" join "$N.001" --to out)");
        QVERIFY2(result.status == 0, result.err.constData());
        QCOMPARE(TestFiles::ReadFile(At(QStringLiteral("out/") + name)), data);

        result = shell(R"("$0" repair "$N.001")");
        QVERIFY2(result.status == 0, result.err.constData());
        QCOMPARE(TestFiles::ReadFile(At(name + QStringLiteral(".002"))), data.mid(30000, 30000));
    }

    void helpAndVersion()
    {
        Result result = Run(A({"--help"}));
        QCOMPARE(result.status, 0);
        QVERIFY(result.out.contains("1 KB is 1024 bytes"));
        result = Run(A({"--version"}));
        QCOMPARE(result.status, 0);
        QVERIFY(result.out.startsWith("sundra-cli 1."));
        // The window's program answers too, without a window.
        QProcess sundra;
        sundra.start(QStringLiteral(SUNDRA_WINDOW_PROGRAM), {QStringLiteral("--version")});
        QVERIFY(sundra.waitForFinished(10000));
        QCOMPARE(sundra.exitCode(), 0);
        QVERIFY(sundra.readAllStandardOutput().startsWith("Brackenhold Sundra 1."));
    }
};

QTEST_MAIN(TestCli)

#include "tst_cli.moc"
