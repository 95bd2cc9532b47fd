// The real desktop path without a session bus, as in a bare session or CI: the file
// manager does not answer, so the item's folder is opened; viewers are found on PATH
// and started with an argument list. Addresses are caught by URL handlers, and the
// only viewer on PATH is a script that writes down its arguments.

#include "support/desktop_fakes.h"

#include "desktop/desktop_handover.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestSystemHandover : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void ShowURL_reachesSchemeHandler_data();
    void ShowURL_reachesSchemeHandler();
    void ShowFileInFinder_withoutBusOpensFolder();
    void ShowFolderInFinder_opensFolder();
    void OpenWithPreview_startsViewerWithArgument();
    void OpenWithPreview_withoutViewerOpensDefault();
    void DoHelp_startsViewer();
    void RunOpener_verdict_data();
    void RunOpener_verdict();

private:
    // Puts a viewer script named name on the private PATH; returns where it writes its arguments.
    QString InstallViewer(const QString& name);
    // The lines the viewer script wrote, once it has run.
    static QStringList ReadArguments(const QString& file);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessageLog> m_log;
    std::unique_ptr<UrlCatcher> m_catcher;
    QByteArray m_savedPath;
    QString m_bin;
    QString m_item;
};

void TestSystemHandover::initTestCase()
{
    // Tests run without a session bus; a reachable one would answer for real.
    if (QDBusConnection::sessionBus().isConnected())
        QSKIP("A session bus is reachable; these tests need a session without one (run through "
              "tests/isolated).");
}

void TestSystemHandover::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    const QDir dir(m_dir->path());
    m_item = dir.filePath(QStringLiteral("a file; $(echo no).pdf"));
    QFile item(m_item);
    QVERIFY2(item.open(QIODevice::WriteOnly), qPrintable(item.errorString()));
    item.close();
    QVERIFY2(dir.mkdir(QStringLiteral("bin")), qPrintable(qt_error_string()));
    m_bin = dir.filePath(QStringLiteral("bin"));

    // Only the test's own programs can be found: no real viewer starts.
    m_savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_bin));

    m_log = std::make_unique<MessageLog>();
    m_catcher = std::make_unique<UrlCatcher>(QStringList {
        QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")});
}

void TestSystemHandover::cleanup()
{
    Handover::SetUserGuideFile(QString());
    m_catcher.reset();
    m_log.reset();
    qputenv("PATH", m_savedPath);
    m_dir.reset();
}

QString TestSystemHandover::InstallViewer(const QString& name)
{
    const QString program = QDir(m_bin).filePath(name);
    QFile script(program);
    if (!script.open(QIODevice::WriteOnly))
        return QString();
    script.write("#!/bin/sh\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\"\n"
                 "/bin/mv \"$0.part\" \"$0.args\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program + QStringLiteral(".args");
}

QStringList TestSystemHandover::ReadArguments(const QString& file)
{
    QFile args(file);
    if (!args.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestSystemHandover::ShowURL_reachesSchemeHandler_data()
{
    QTest::addColumn<QUrl>("url");

    QTest::newRow("website") << QUrl(QStringLiteral("https://brackenhold.com/sundra"));
    QTest::newRow("mail") << QUrl(QStringLiteral("mailto:sundra@brackenhold.com"));
}

void TestSystemHandover::ShowURL_reachesSchemeHandler()
{
    QFETCH(QUrl, url);

    Handover::ShowURL(url);
    QCOMPARE(m_catcher->urls, QList<QUrl> {url});
}

void TestSystemHandover::ShowFileInFinder_withoutBusOpensFolder()
{
    Handover::ShowFileInFinder(m_item, Handover::Report::ToUser);
    QCOMPARE(m_catcher->urls, QList<QUrl> {QUrl::fromLocalFile(m_dir->path())});
    QCOMPARE(m_log->log, QStringList());
}

void TestSystemHandover::ShowFolderInFinder_opensFolder()
{
    Handover::ShowFolderInFinder(m_bin, Handover::Report::ToUser);
    QCOMPARE(m_catcher->urls, QList<QUrl> {QUrl::fromLocalFile(m_bin)});
    QCOMPARE(m_log->log, QStringList());
}

void TestSystemHandover::OpenWithPreview_startsViewerWithArgument()
{
    // The second viewer of the list, so the first is really looked for and passed over.
    const QString args = InstallViewer(Handover::PdfViewerNames().at(1));
    QVERIFY(!args.isEmpty());
    Handover::OpenWithPreview(m_item);
    // The path arrives as one argument, untouched by any shell.
    QTRY_COMPARE_WITH_TIMEOUT(ReadArguments(args), QStringList {m_item}, 10000);
    QCOMPARE(m_catcher->urls, QList<QUrl>());
    QCOMPARE(m_log->log, QStringList());
}

void TestSystemHandover::OpenWithPreview_withoutViewerOpensDefault()
{
    Handover::OpenWithPreview(m_item);
    QCOMPARE(m_catcher->urls, QList<QUrl> {QUrl::fromLocalFile(m_item)});
    QCOMPARE(m_log->log, QStringList());
}

void TestSystemHandover::DoHelp_startsViewer()
{
    const QString guide = QDir(m_dir->path()).filePath(QStringLiteral("help.pdf"));
    QFile file(guide);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    file.close();
    Handover::SetUserGuideFile(guide);
    const QString args = InstallViewer(Handover::PdfViewerNames().constFirst());
    QVERIFY(!args.isEmpty());

    Handover::DoHelp();
    QTRY_COMPARE_WITH_TIMEOUT(ReadArguments(args), QStringList {guide}, 10000);
    QCOMPARE(m_log->log, QStringList());
}

void TestSystemHandover::RunOpener_verdict_data()
{
    QTest::addColumn<QByteArray>("script"); // empty: no such program
    QTest::addColumn<bool>("accepted");

    QTest::newRow("a program took it") << QByteArray("exit 0\n") << true;
    // What xdg-open says when it found no program for the address.
    QTest::newRow("no program for it") << QByteArray("exit 3\n") << false;
    QTest::newRow("the opener crashes") << QByteArray("kill -9 $$\n") << false;
    // A browser in the terminal: the opener shows the item itself and goes on.
    QTest::newRow("still showing it") << QByteArray("exec /bin/sleep 30\n") << true;
    QTest::newRow("no opener at all") << QByteArray() << false;
}

// The opener's own verdict, not merely whether it started: a desktop without a file
// manager or browser ends in the program's message, and nothing waits for long.
void TestSystemHandover::RunOpener_verdict()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, accepted);

    const QString program = QDir(m_bin).filePath(QStringLiteral("xdg-open"));
    if (!script.isEmpty()) {
        QFile file(program);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        file.write("#!/bin/sh\n" + script);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(Handover::RunOpener(program, QUrl::fromLocalFile(m_dir->path())), accepted);
    QVERIFY2(clock.elapsed() < 10000, "the opener was waited for too long");
    QCOMPARE(m_log->log, QStringList());
}

QTEST_MAIN(TestSystemHandover)
#include "tst_system_handover.moc"
