// One running program per user, under load and against other users: a busy or frozen
// program keeps its socket, a launch gives up on one whose queue is full, a runtime
// folder too deep for a socket's address gives way to a private one, launches at the
// same moment end with one program, a squatted folder or a stranger's socket gets no
// documents, and a flood of idle connections does not close the door to the next launch.

#include "app/single_instance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString SundraExecutable()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../bin/sundra"));
}

// A socket connected to path, or -1.
int ConnectTo(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket listening at path that never accepts: a program that hangs.
int ListenWithoutAnswering(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(fd, 4) != 0)
        return -1;
    return fd;
}

// Sets an environment variable for a test's length, and restores it after.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name)
        , m_saved(qgetenv(name))
        , m_was(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_was)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    QByteArray m_saved;
    bool m_was;
};

// The preferences of the real program, set to remember the paths it is handed.
QString PreparePrefs()
{
    const QString prefs = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Brackenhold/sundra.prefs");
    QDir().mkpath(QFileInfo(prefs).path());
    QFile file(prefs);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("prefRemember=True\nAlert=False\n");
    return prefs;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY2(QFile::exists(SundraExecutable()), "the program is not built"); }

    // The default socket lives in a folder only this user can enter: the runtime
    // folder, or without one a private folder that is checked, never one another
    // user made first.
    void defaultNameIsPrivate()
    {
        const QString name = SingleInstance::DefaultName();
        QVERIFY(name.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/')));

        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTmp = qgetenv("TMPDIR");
        QTemporaryDir shared;
        QVERIFY2(shared.isValid(), qPrintable(shared.errorString()));
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(shared.path()));
        // Someone else took the name in the shared folder, open to all.
        const QString squatted = shared.filePath(QStringLiteral("brackenhold-sundra-%1").arg(::getuid()));
        QVERIFY(QDir().mkdir(squatted));
        QVERIFY(::chmod(QFile::encodeName(squatted).constData(), 0777) == 0);
        const QString fallback = SingleInstance::DefaultName();
        QVERIFY2(!fallback.startsWith(squatted), qPrintable(fallback));
        QVERIFY2(fallback.startsWith(QDir::homePath()), qPrintable(fallback));
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(QFileInfo(fallback).path()).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        // Once the shared name is free, a private folder is made there.
        QVERIFY(QDir().rmdir(squatted));
        QVERIFY(SingleInstance::DefaultName().startsWith(squatted + QLatin1Char('/')));
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        if (savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);
    }

    // A socket nobody listens on is taken over; one where a program listens but
    // does not answer is not, and the launch gives up.
    void onlyARefusedSocketIsTakenOver()
    {
        const QString path = m_dir.filePath(QStringLiteral("stale"));
        const int stale = ListenWithoutAnswering(path);
        QVERIFY(stale >= 0);
        ::close(stale); // the file stays, nobody listens
        SingleInstance taker(path);
        QCOMPARE(taker.ClaimOrHandOver({}, 2000), SingleInstance::Claim::Listening);

        const QString busyPath = m_dir.filePath(QStringLiteral("busy"));
        const int busy = ListenWithoutAnswering(busyPath);
        QVERIFY(busy >= 0);
        SingleInstance second(busyPath);
        QCOMPARE(second.SendToRunning({QStringLiteral("/x")}, 300), SingleInstance::Delivery::NoAnswer);
        QCOMPARE(second.ClaimOrHandOver({QStringLiteral("/x")}, 300), SingleInstance::Claim::NoAnswer);
        QVERIFY(QFileInfo::exists(busyPath));
        ::close(busy);
    }

    // A runtime folder too deep for a socket's address (108 bytes) gives way to a
    // private folder of the user's in the temporary folder, and a temporary folder too
    // deep to /tmp itself: the program can listen there.
    void tooDeepForASocket_data()
    {
        QTest::addColumn<bool>("deepTemporaryFolder");
        QTest::newRow("runtime folder too deep") << false;
        QTest::newRow("temporary folder too deep as well") << true;
    }

    void tooDeepForASocket()
    {
        QFETCH(bool, deepTemporaryFolder);
        const QByteArray deep = QFile::encodeName(m_dir.path()) + '/' + QByteArray(120, 'd');
        QVERIFY2(::mkdir(deep.constData(), 0700) == 0 || errno == EEXIST, qPrintable(qt_error_string()));
        QTemporaryDir shared;
        QVERIFY2(shared.isValid(), qPrintable(shared.errorString()));
        const ScopedEnvironment runtime("XDG_RUNTIME_DIR", deep);
        const ScopedEnvironment tmp("TMPDIR", deepTemporaryFolder ? deep : QFile::encodeName(shared.path()));
        const QString folder = (deepTemporaryFolder ? QStringLiteral("/tmp") : shared.path())
            + QStringLiteral("/brackenhold-sundra-%1").arg(::getuid());
        const bool existed = QFileInfo::exists(folder);

        const QString name = SingleInstance::DefaultName();
        QCOMPARE(name, folder + QStringLiteral("/socket"));
        QVERIFY(QFile::encodeName(name).size() < int(sizeof(sockaddr_un::sun_path)));
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(folder).constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QCOMPARE(st.st_uid, ::getuid());
        {
            SingleInstance running(name);
            QVERIFY(running.Listen());
            const int fd = ConnectTo(name);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        if (!existed)
            QDir().rmdir(folder);
    }

    // A program that is stopped with its queue of connections full: connecting would
    // wait for it without end, so the launch gives up at its time limit.
    void fullQueueGivesUp()
    {
        const QString path = m_dir.filePath(QStringLiteral("full"));
        const int listening = ListenWithoutAnswering(path);
        QVERIFY(listening >= 0);
        std::vector<int> queued;
        for (int fd = ConnectTo(path); fd >= 0; fd = ConnectTo(path)) {
            queued.push_back(fd);
            QVERIFY2(queued.size() < 64, "the queue does not fill");
        }
        SingleInstance launch(path);
        QCOMPARE(launch.SendToRunning({QStringLiteral("/x")}, 300), SingleInstance::Delivery::NoAnswer);
        QCOMPARE(launch.ClaimOrHandOver({QStringLiteral("/x")}, 300), SingleInstance::Claim::NoAnswer);
        QVERIFY(QFileInfo::exists(path));
        for (const int fd : queued)
            ::close(fd);
        ::close(listening);
    }

    // A socket of another user's: the launch neither sends it a byte nor takes over.
    void strangerGetsNothing()
    {
        if (::getuid() != 0)
            QSKIP("needs root to act as another user");
        QTemporaryDir open;
        QVERIFY2(open.isValid(), qPrintable(open.errorString()));
        QVERIFY(::chmod(QFile::encodeName(open.path()).constData(), 0777) == 0);
        const QString path = open.filePath(QStringLiteral("socket"));
        int report[2];
        QVERIFY(::pipe(report) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // The stranger: listens, and reports how many bytes it was sent.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            const int listening = ListenWithoutAnswering(path);
            char ready = 'r';
            if (listening < 0 || ::write(report[1], &ready, 1) != 1)
                ::_exit(3);
            const int peer = ::accept(listening, nullptr, nullptr);
            char buffer[64];
            const ssize_t got = peer >= 0 ? ::read(peer, buffer, sizeof(buffer)) : -1;
            const char count = static_cast<char>(got > 0 ? 1 : 0);
            [[maybe_unused]] const ssize_t sent = ::write(report[1], &count, 1);
            ::_exit(0);
        }
        char ready = 0;
        QCOMPARE(::read(report[0], &ready, 1), ssize_t(1));
        SingleInstance launch(path);
        QCOMPARE(launch.SendToRunning({QStringLiteral("/home/victim/tax-return.pdf")}, 2000),
            SingleInstance::Delivery::NoAnswer);
        char received = 9;
        QCOMPARE(::read(report[0], &received, 1), ssize_t(1));
        QCOMPARE(int(received), 0);
        ::waitpid(child, nullptr, 0);
        ::close(report[0]);
        ::close(report[1]);
    }

    // Idle connections by the hundred, and running out of file descriptors, neither
    // close the socket nor keep more than the cap open: the next launch gets through.
    void floodOfIdleConnections()
    {
        SingleInstance running(SingleInstance::DefaultName());
        running.SetIdleTimeout(300);
        running.SetMaxConnections(8);
        QVERIFY(running.Listen());
        QSignalSpy requested(&running, &SingleInstance::Requested);

        std::vector<int> flood;
        for (int i = 0; i < 300; ++i) {
            const int fd = ConnectTo(SingleInstance::DefaultName());
            if (fd >= 0)
                flood.push_back(fd);
            if (i % 50 == 0)
                QCoreApplication::processEvents();
        }
        QVERIFY(flood.size() > 8);
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QVERIFY(running.OpenConnections() <= 8);
        }

        // No descriptors left: accepting fails for a while, then recovers.
        rlimit saved {};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
        int probe = ::dup(0);
        rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(probe + 1);
        ::close(probe);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &tight) == 0);
        for (int i = 0; i < 10; ++i) {
            const int fd = ConnectTo(SingleInstance::DefaultName());
            if (fd >= 0)
                flood.push_back(fd);
        }
        QTest::qWait(300);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);

        QProcess second;
        const QString document = m_dir.filePath(QStringLiteral("late.bin"));
        second.start(SundraExecutable(), {document});
        QTRY_VERIFY_WITH_TIMEOUT(requested.size() == 1, 15000);
        QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(requested.at(0).at(0).toStringList(), QStringList {document});
        for (const int fd : flood)
            ::close(fd);
    }

    // The real program, stopped (SIGSTOP) while a second launch hands it a document:
    // the launch waits, the program gets the document once it runs on, and no second
    // program starts.
    void frozenProgramGetsTheDocumentLater()
    {
        const QString prefs = PreparePrefs();
        const QString piece = m_dir.filePath(QStringLiteral("frozen.bin.001"));
        QVERIFY(QFile(piece).open(QIODevice::WriteOnly));
        QProcess first;
        first.start(SundraExecutable(), {});
        QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(SingleInstance::DefaultName()), 10000);
        QTest::qWait(200);
        ::kill(pid_t(first.processId()), SIGSTOP);

        QProcess second;
        second.start(SundraExecutable(), {piece});
        QVERIFY(second.waitForStarted());
        QVERIFY(!second.waitForFinished(1500)); // waiting for the frozen program
        ::kill(pid_t(first.processId()), SIGCONT);
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(10000));
        QVERIFY2(ReadAll(prefs).contains(QByteArray("prefJoinFile=" + QFile::encodeName(piece) + "\n")),
            "the document did not arrive");
    }

    // Two launches at the same moment, with no program running: one program.
    void simultaneousLaunchesMakeOneProgram()
    {
        PreparePrefs();
        QProcess a;
        QProcess b;
        a.start(SundraExecutable(), {});
        b.start(SundraExecutable(), {});
        QVERIFY(a.waitForStarted() && b.waitForStarted());
        // One hands over to the other and ends; the other runs on.
        QTRY_VERIFY_WITH_TIMEOUT(
            a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning, 15000);
        QTest::qWait(500);
        QProcess& ended = a.state() == QProcess::NotRunning ? a : b;
        QProcess& running = a.state() == QProcess::NotRunning ? b : a;
        QCOMPARE(ended.exitCode(), 0);
        QCOMPARE(running.state(), QProcess::Running);
        ::kill(pid_t(running.processId()), SIGTERM);
        QVERIFY(running.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)

#include "tst_single_instance.moc"
