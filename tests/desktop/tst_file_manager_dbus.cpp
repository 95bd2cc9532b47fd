// ShowFileInFinder against a file manager on a private session bus: a bus daemon of
// the test's own (no service files, so nothing real can be started) and a stand-in
// org.freedesktop.FileManager1 served from a thread of this process.

#include "support/desktop_fakes.h"

#include "desktop/desktop_handover.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// The well-known name the program calls. It is owned only inside tests that call RegisterService,
// and cleanup releases it, so noFileManager_opensFolder finds no owner.
const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kObjectPath = QStringLiteral("/org/freedesktop/FileManager1");
// Name of a second connection, separate from the program's sessionBus(), that owns kService and
// exports the fake. The program's calls therefore travel through the daemon as real messages.
// RegisterService, UnregisterService and cleanupTestCase look the connection up by this name.
const QString kServiceConnection = QStringLiteral("sundra-test-file-manager");

} // namespace

// Answers ShowItems as told, and remembers what it was asked.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Reply lets the slot return normally with an empty reply. Error sends a D-Bus Failed error.
    // Silence marks the reply as delayed and never sends it, so the caller can only give up
    // through its own timeout.
    enum class Answer { Reply, Error, Silence };
    // Atomic because the test thread writes it in init and in the test bodies while ShowItems
    // reads it on the service thread.
    std::atomic<Answer> answer {Answer::Reply};

    // Returns a copy taken under the lock, so the test thread can inspect it while the service
    // thread may still append.
    QList<QStringList> Requests()
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    // Called from init before every test row, so counts start at zero. Both lists are cleared
    // together, which keeps each request at the same index as its startup id.
    void Clear()
    {
        QMutexLocker lock(&m_mutex);
        m_requests.clear();
        m_startupIds.clear();
    }
    QStringList StartupIds()
    {
        QMutexLocker lock(&m_mutex);
        return m_startupIds;
    }

public Q_SLOTS:
    // Runs on m_serviceThread, where the object was moved. The request is recorded before the
    // answer is chosen, so the Error and Silence cases still show exactly one request.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        {
            // The inner scope releases the lock before any reply is sent.
            QMutexLocker lock(&m_mutex);
            m_requests << uris;
            m_startupIds << startupId;
        }
        switch (answer.load()) {
        case Answer::Reply: break;
        case Answer::Error:
            sendErrorReply(QDBusError::Failed, QStringLiteral("No window can be shown."));
            break;
        case Answer::Silence:
            // With a delayed reply, QtDBus sends nothing when the slot returns. Since no reply is
            // ever sent later, silentFileManager_doesNotHang measures how long the caller waits.
            setDelayedReply(true); // and never answer
            break;
        }
    }

private:
    // Guards both lists, which are shared between the service thread that appends and the test
    // thread that reads and clears.
    QMutex m_mutex;
    QList<QStringList> m_requests;
    QStringList m_startupIds;
};

class TestFileManagerDBus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void fileManagerSelectsItem_data();
    void fileManagerSelectsItem();
    void noFileManager_opensFolder();
    void fileManagerFails_opensFolder();
    void silentFileManager_doesNotHang();

private:
    bool RegisterService();
    void UnregisterService();

    // Holds the bus configuration and the daemon's listening socket. It lives for the whole test
    // case, as long as the daemon.
    QTemporaryDir m_busDir;
    QProcess m_daemon;
    // Runs the event loop in which FakeFileManager handles calls, so a call can be answered while
    // the test thread waits inside ShowFileInFinder.
    QThread m_serviceThread;
    // Created in initTestCase and deleted in cleanupTestCase, only after the thread has stopped.
    FakeFileManager* m_fileManager = nullptr;
    // Made again in every init, so each row gets its own file and folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessageLog> m_log;
    std::unique_ptr<UrlCatcher> m_catcher;
    QString m_file;
    QString m_folder;
};

void TestFileManagerDBus::initTestCase()
{
    // Without the daemon binary, the whole test case is skipped rather than failed.
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QSKIP("dbus-daemon was not found: install the Debian package dbus-daemon to run these tests.");
    // The bus listens inside this folder, so the folder has to exist before the configuration is
    // written.
    QVERIFY2(m_busDir.isValid(), qPrintable(m_busDir.errorString()));

    // A bus of our own: listens in the test's folder, may start no service.
    const QString config = m_busDir.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    // The policy lets any name be owned and any message be sent, so the fake can claim kService.
    // Without a service directory, a call to an unowned name fails at once instead of starting a
    // real file manager.
    file.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <listen>unix:tmpdir=%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
            .arg(m_busDir.path())
            .toUtf8());
    file.close();

    // --nofork keeps the daemon as this QProcess, so terminate in cleanupTestCase reaches it.
    // --print-address writes the bus address as one line on standard output, which is read below.
    m_daemon.start(daemon,
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
            QStringLiteral("--print-address")});
    QVERIFY2(m_daemon.waitForStarted(10000), qPrintable(m_daemon.errorString()));
    QElapsedTimer timer;
    timer.start();
    // Polls in 500 ms steps, for at most 10 s in all, until a whole line is available.
    while (!m_daemon.canReadLine() && timer.elapsed() < 10000)
        m_daemon.waitForReadyRead(500);
    const QByteArray address = m_daemon.readLine().trimmed();
    QVERIFY2(!address.isEmpty(), "dbus-daemon printed no address");

    // The program's own connection to the session bus is made on first use: after this.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // This first call to sessionBus() makes the program's connection, and it uses the address set
    // just above.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(),
        "the session bus was connected to before the private bus was set up");

    m_serviceThread.start();
    m_fileManager = new FakeFileManager;
    // Moving the object makes QtDBus deliver ShowItems to it on the service thread.
    m_fileManager->moveToThread(&m_serviceThread);
    QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address), kServiceConnection);
    QVERIFY2(service.isConnected(), qPrintable(service.lastError().message()));
    // ExportAllSlots publishes ShowItems under the interface named by Q_CLASSINFO. The object
    // stays exported for the whole case; only ownership of the name changes from test to test.
    QVERIFY(service.registerObject(kObjectPath, m_fileManager, QDBusConnection::ExportAllSlots));
}

void TestFileManagerDBus::cleanupTestCase()
{
    // Disconnecting first stops further calls from reaching the fake before its thread ends.
    QDBusConnection::disconnectFromBus(kServiceConnection);
    m_serviceThread.quit();
    m_serviceThread.wait();
    // Its thread has ended: nothing can reach it any more.
    delete m_fileManager;
    m_fileManager = nullptr;
    // Asks the daemon to stop, and kills it if it is still running after 5 s.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
}

// Takes the name on the service connection, then polls the daemon through the program's own
// connection. Returns false if the name cannot be taken or is not seen within 5 s. qWait keeps the
// test thread's events flowing while it waits.
bool TestFileManagerDBus::RegisterService()
{
    QDBusConnection service(kServiceConnection);
    if (!service.registerService(kService))
        return false;
    // Wait until the program's connection sees the name.
    QElapsedTimer timer;
    timer.start();
    while (
        !QDBusConnection::sessionBus().interface()->isServiceRegistered(kService) && timer.elapsed() < 5000)
        QTest::qWait(20);
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService);
}

void TestFileManagerDBus::UnregisterService()
{
    // Runs after every test, including tests that never registered the name; the result is
    // ignored.
    QDBusConnection(kServiceConnection).unregisterService(kService);
}

void TestFileManagerDBus::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    const QDir dir(m_dir->path());
    // The name holds '#', '%', '.' and spaces, characters that are special in URLs.
    // fileManagerSelectsItem checks that they come back whole.
    m_file = dir.filePath(QStringLiteral("piece #1 100%.001"));
    QFile file(m_file);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    file.close();
    QVERIFY2(dir.mkdir(QStringLiteral("out folder")), qPrintable(qt_error_string()));
    m_folder = dir.filePath(QStringLiteral("out folder"));

    // The fake is shared by all tests, so its record and answer are reset here.
    m_fileManager->Clear();
    m_fileManager->answer = FakeFileManager::Answer::Reply;
    m_log = std::make_unique<MessageLog>();
    m_catcher = std::make_unique<UrlCatcher>(QStringList {QStringLiteral("file")});
}

void TestFileManagerDBus::cleanup()
{
    // Releases the name, so the next test starts with no file manager present.
    UnregisterService();
    m_catcher.reset();
    m_log.reset();
    m_dir.reset();
}

void TestFileManagerDBus::fileManagerSelectsItem_data()
{
    QTest::addColumn<bool>("folder");

    QTest::newRow("file") << false;
    QTest::newRow("folder in a file field") << true;
}

void TestFileManagerDBus::fileManagerSelectsItem()
{
    QFETCH(bool, folder);

    QVERIFY(RegisterService());
    const QString item = folder ? m_folder : m_file;
    Handover::ShowFileInFinder(item, Handover::Report::ToUser);

    const QList<QStringList> requests = m_fileManager->Requests();
    QCOMPARE(requests.size(), 1);
    // The single request holds one fully encoded file URL, for example "%" sent as "%25".
    QCOMPARE(requests.constFirst(), QStringList {QUrl::fromLocalFile(item).toString(QUrl::FullyEncoded)});
    // Characters that mean something in a URL arrive encoded and come back whole.
    QCOMPARE(QUrl(requests.constFirst().constFirst()).toLocalFile(), item);
    // Exactly one startup id is expected, and it is empty.
    QCOMPARE(m_fileManager->StartupIds(), QStringList {QString()});
    // When the file manager succeeds, nothing else is opened and no message is shown.
    QCOMPARE(m_catcher->urls, QList<QUrl>());
    QCOMPARE(m_log->log, QStringList());
}

void TestFileManagerDBus::noFileManager_opensFolder()
{
    // No one owns the name and the bus may start no one: ServiceUnknown.
    Handover::ShowFileInFinder(m_file, Handover::Report::ToUser);
    // The fallback opens the folder that holds the file, here the temporary folder itself.
    QCOMPARE(m_catcher->urls, QList<QUrl> {QUrl::fromLocalFile(m_dir->path())});
    QCOMPARE(m_log->log, QStringList());
}

void TestFileManagerDBus::fileManagerFails_opensFolder()
{
    QVERIFY(RegisterService());
    m_fileManager->answer = FakeFileManager::Answer::Error;
    // m_folder lies in m_dir, so the fallback again opens m_dir.
    Handover::ShowFileInFinder(m_folder, Handover::Report::ToUser);
    QCOMPARE(m_fileManager->Requests().size(), 1);
    QCOMPARE(m_catcher->urls, QList<QUrl> {QUrl::fromLocalFile(m_dir->path())});
    QCOMPARE(m_log->log, QStringList());
}

void TestFileManagerDBus::silentFileManager_doesNotHang()
{
    QVERIFY(RegisterService());
    m_fileManager->answer = FakeFileManager::Answer::Silence;
    QElapsedTimer timer;
    timer.start();
    Handover::ShowFileInFinder(m_file, Handover::Report::ToUser);
    // The bound is 10 s: the call has to give up by itself. After that, the request is still
    // recorded and the fallback opens the folder.
    QVERIFY2(timer.elapsed() < 10000, "the file manager call waited too long");
    QCOMPARE(m_fileManager->Requests().size(), 1);
    QCOMPARE(m_catcher->urls, QList<QUrl> {QUrl::fromLocalFile(m_dir->path())});
    QCOMPARE(m_log->log, QStringList());
}

QTEST_MAIN(TestFileManagerDBus)
#include "tst_file_manager_dbus.moc"
