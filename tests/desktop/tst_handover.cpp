// The desktop hand-overs through a stand-in desktop: what each operation asks the
// desktop for, and which message it shows, over its failure cases.

#include "support/desktop_fakes.h"

#include "desktop/desktop_handover.h"
#include "desktop/maker.h"
#include "text/resource_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Each test drives Handover against the FakeLauncher and MessageLog made in init. It compares the
// launcher's recorded calls and the logged messages with the strings in the data tables, after
// Expand fills in the paths.
class TestHandover : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void ShowFileInFinder_messages_data();
    void ShowFileInFinder_messages();
    void ShowFolderInFinder_messages_data();
    void ShowFolderInFinder_messages();
    void OpenFolderAfterRun_opensOnlyFolders_data();
    void OpenFolderAfterRun_opensOnlyFolders();
    void OpenWithPreview_picksViewer_data();
    void OpenWithPreview_picksViewer();
    void OpenWithPreview_looksUpViewersInOrder();
    void DoHelp_messages_data();
    void DoHelp_messages();
    void UserGuideFile_isInResourcesFolder();
    void ShowURL_handsAddressOver_data();
    void ShowURL_handsAddressOver();
    void HelpWebsite_opensMakerWebsite();

private:
    // The text a path field would hold for a named case of the tables below.
    QString PathText(const QString& item) const;
    // Replaces <clean>, <url>, <parent>, <doc>, <docUrl> in the expected calls.
    QStringList Expand(const QStringList& calls, const QString& text) const;

    // A new folder for every test, holding "a file.txt", "sub folder", a removed "gone.txt" and
    // the document.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeLauncher> m_launcher;
    std::unique_ptr<MessageLog> m_log;
    // An empty file whose name has a space. OpenWithPreview and the <doc> and <docUrl> markers use
    // it.
    QString m_document;
    // The working folder is changed in init and restored in cleanup.
    QString m_savedCurrent;
};

void TestHandover::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    const QDir dir(m_dir->path());
    QFile file(dir.filePath(QStringLiteral("a file.txt")));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    file.close();
    QVERIFY2(dir.mkdir(QStringLiteral("sub folder")), qPrintable(qt_error_string()));
    // The file is created and then removed, so its path is well-formed but names nothing on disk.
    QFile gone(dir.filePath(QStringLiteral("gone.txt")));
    QVERIFY2(gone.open(QIODevice::WriteOnly), qPrintable(gone.errorString()));
    gone.close();
    QVERIFY(gone.remove());
    m_document = dir.filePath(QStringLiteral("my guide.pdf"));
    QFile document(m_document);
    QVERIFY2(document.open(QIODevice::WriteOnly), qPrintable(document.errorString()));
    document.close();
    // A relative text would name an existing file from here; it still names nothing.
    m_savedCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));

    m_launcher = std::make_unique<FakeLauncher>();
    m_log = std::make_unique<MessageLog>();
}

void TestHandover::cleanup()
{
    // An empty path restores the default guide location, so a path set by DoHelp_messages does not
    // carry over into later tests.
    Handover::SetUserGuideFile(QString());
    m_log.reset();
    m_launcher.reset();
    // Restored before m_dir is removed, because m_dir is the current folder at this point.
    QDir::setCurrent(m_savedCurrent);
    m_dir.reset();
}

// For example, "folder/" gives "<tmp>/sub folder/" and "relative" gives the bare "a file.txt".
QString TestHandover::PathText(const QString& item) const
{
    const QDir dir(m_dir->path());
    if (item == QLatin1String("file"))
        return dir.filePath(QStringLiteral("a file.txt"));
    if (item == QLatin1String("folder"))
        return dir.filePath(QStringLiteral("sub folder"));
    if (item == QLatin1String("folder/"))
        return dir.filePath(QStringLiteral("sub folder")) + QLatin1Char('/');
    if (item == QLatin1String("deleted"))
        return dir.filePath(QStringLiteral("gone.txt"));
    if (item == QLatin1String("relative"))
        return QStringLiteral("a file.txt");
    if (item == QLatin1String("root"))
        return QStringLiteral("/");
    // "empty" and any other unknown name give an empty text.
    return QString();
}

QStringList TestHandover::Expand(const QStringList& calls, const QString& text) const
{
    // cleanPath drops a trailing separator: "<tmp>/sub folder/" becomes "<tmp>/sub folder". The
    // expected calls use this cleaned form.
    const QString clean = QDir::cleanPath(text);
    QStringList expanded;
    for (QString call : calls) {
        call.replace(QLatin1String("<clean>"), clean);
        call.replace(QLatin1String("<url>"), QUrl::fromLocalFile(clean).toString());
        // <parent> is the URL of the folder holding the cleaned path. For example, "/tmp/x/a
        // file.txt" gives the URL of "/tmp/x".
        call.replace(
            QLatin1String("<parent>"), QUrl::fromLocalFile(QFileInfo(clean).absolutePath()).toString());
        call.replace(QLatin1String("<docUrl>"), QUrl::fromLocalFile(m_document).toString());
        // <doc> and <docUrl> always stand for m_document, whatever text is passed.
        call.replace(QLatin1String("<doc>"), m_document);
        expanded << call;
    }
    return expanded;
}

void TestHandover::ShowFileInFinder_messages_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("report");
    QTest::addColumn<bool>("selectOk");
    QTest::addColumn<bool>("openOk");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    const QStringList selected {QStringLiteral("select <clean>")};
    // When select fails, the parent folder is opened next, so both calls are expected in order.
    const QStringList fellBack {QStringLiteral("select <clean>"), QStringLiteral("open <parent>")};
    const QStringList noFile {QStringLiteral("notify: The file does not exist.")};
    const QStringList unable {QStringLiteral("notify: Unable to display file in the file manager.")};

    QTest::newRow("file selected") << "file" << true << true << true << selected << none;
    QTest::newRow("folder in a file field is selected")
        << "folder" << true << true << true << selected << none;
    QTest::newRow("folder with a trailing separator")
        << "folder/" << true << true << true << selected << none;
    // The root folder "/" is still selected rather than rejected.
    QTest::newRow("the root folder") << "root" << true << true << true << selected << none;
    QTest::newRow("select fails, its folder opens") << "file" << true << false << true << fellBack << none;
    QTest::newRow("folder: select fails, its folder opens")
        << "folder/" << true << false << true << fellBack << none;
    // When both calls fail, the message appears only when reporting to the user; the next row is
    // the quiet case.
    QTest::newRow("select and folder fail") << "file" << true << false << false << fellBack << unable;
    QTest::newRow("select and folder fail, silent") << "file" << false << false << false << fellBack << none;
    // For a missing path, the launcher is never called. The message depends only on the report
    // flag.
    QTest::newRow("deleted file") << "deleted" << true << true << true << none << noFile;
    QTest::newRow("deleted file, silent") << "deleted" << false << true << true << none << none;
    QTest::newRow("empty text") << "empty" << true << true << true << none << noFile;
    QTest::newRow("empty text, silent") << "empty" << false << true << true << none << none;
    // Relative text is not resolved against the current folder: "a file.txt" exists there, yet the
    // expected result is "does not exist".
    QTest::newRow("relative text") << "relative" << true << true << true << none << noFile;
}

void TestHandover::ShowFileInFinder_messages()
{
    QFETCH(QString, item);
    QFETCH(bool, report);
    QFETCH(bool, selectOk);
    QFETCH(bool, openOk);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, messages);

    // These flags set what the fake launcher reports for select and open calls.
    m_launcher->selectOk = selectOk;
    m_launcher->openOk = openOk;
    const QString text = PathText(item);
    // The report column picks ToUser when true and Quietly when false.
    Handover::ShowFileInFinder(text, report ? Handover::Report::ToUser : Handover::Report::Quietly);
    QCOMPARE(m_launcher->calls, Expand(calls, text));
    QCOMPARE(m_log->log, messages);
}

void TestHandover::ShowFolderInFinder_messages_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("report");
    QTest::addColumn<bool>("openOk");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    const QStringList opened {QStringLiteral("open <url>")};
    const QStringList noName {QStringLiteral("notify: No folder name was specified.")};
    const QStringList noFolder {QStringLiteral("notify: The folder does not exist.")};
    const QStringList unable {QStringLiteral("notify: Unable to display file in the file manager.")};

    QTest::newRow("folder opens") << "folder" << true << true << opened << none;
    QTest::newRow("folder with a trailing separator") << "folder/" << true << true << opened << none;
    // Even when the desktop refuses, the open call is still made once.
    QTest::newRow("desktop refuses: the message") << "folder" << true << false << opened << unable;
    QTest::newRow("desktop refuses, silent") << "folder" << false << false << opened << none;
    QTest::newRow("empty text") << "empty" << true << true << none << noName;
    QTest::newRow("empty text, silent") << "empty" << false << true << none << none;
    // A path to a file is rejected as not being a folder, and nothing is opened.
    QTest::newRow("a file in a folder field") << "file" << true << true << none << noFolder;
    QTest::newRow("a file in a folder field, silent") << "file" << false << true << none << none;
    QTest::newRow("deleted item") << "deleted" << true << true << none << noFolder;
    QTest::newRow("deleted item, silent") << "deleted" << false << true << none << none;
    QTest::newRow("relative text") << "relative" << true << true << none << noFolder;
}

void TestHandover::ShowFolderInFinder_messages()
{
    QFETCH(QString, item);
    QFETCH(bool, report);
    QFETCH(bool, openOk);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, messages);

    m_launcher->openOk = openOk;
    const QString text = PathText(item);
    Handover::ShowFolderInFinder(text, report ? Handover::Report::ToUser : Handover::Report::Quietly);
    QCOMPARE(m_launcher->calls, Expand(calls, text));
    QCOMPARE(m_log->log, messages);
}

void TestHandover::OpenFolderAfterRun_opensOnlyFolders_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QStringList>("calls");

    // Only an existing folder is opened. Files, missing paths and empty text do nothing, and no
    // message is ever logged.
    QTest::newRow("folder") << "folder" << QStringList {QStringLiteral("open <url>")};
    QTest::newRow("file") << "file" << QStringList();
    QTest::newRow("deleted") << "deleted" << QStringList();
    QTest::newRow("empty") << "empty" << QStringList();
}

void TestHandover::OpenFolderAfterRun_opensOnlyFolders()
{
    QFETCH(QString, item);
    QFETCH(QStringList, calls);

    const QString text = PathText(item);
    Handover::OpenFolderAfterRun(text);
    QCOMPARE(m_launcher->calls, Expand(calls, text));
    QCOMPARE(m_log->log, QStringList());
}

void TestHandover::OpenWithPreview_picksViewer_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<bool>("runOk");
    QTest::addColumn<bool>("openOk");
    QTest::addColumn<QStringList>("calls");

    const QStringList byDefault {QStringLiteral("open <docUrl>")};
    // The expected run calls put each installed viewer under /opt/viewers.
    const QStringList evince {QStringLiteral("run /opt/viewers/evince <doc>")};
    const QStringList evinceThenDefault {
        QStringLiteral("run /opt/viewers/evince <doc>"), QStringLiteral("open <docUrl>")};

    QTest::newRow("no viewer: default application") << QStringList() << true << true << byDefault;
    QTest::newRow("evince") << QStringList {QStringLiteral("evince")} << true << true << evince;
    QTest::newRow("okular alone") << QStringList {QStringLiteral("okular")} << true << true
                                  << QStringList {QStringLiteral("run /opt/viewers/okular <doc>")};
    QTest::newRow("mupdf alone") << QStringList {QStringLiteral("mupdf")} << true << true
                                 << QStringList {QStringLiteral("run /opt/viewers/mupdf <doc>")};
    // Evince wins even though okular was installed first, so the order comes from the viewer list,
    // not from installation.
    QTest::newRow("evince before okular")
        << QStringList {QStringLiteral("okular"), QStringLiteral("evince")} << true << true << evince;
    // Only the first viewer found is tried. When it fails to start, the default application is
    // used; okular is not tried.
    QTest::newRow("viewer will not start: default application") << QStringList {QStringLiteral("evince"),
        QStringLiteral("okular")} << false << true << evinceThenDefault;
    // OpenWithPreview shows no message even when nothing opens the file. DoHelp_messages expects a
    // message in the same case.
    QTest::newRow("nothing opens it: still no message")
        << QStringList {QStringLiteral("evince")} << false << false << evinceThenDefault;
    QTest::newRow("no viewer, default refuses: no message") << QStringList() << true << false << byDefault;
}

void TestHandover::OpenWithPreview_picksViewer()
{
    QFETCH(QStringList, installed);
    QFETCH(bool, runOk);
    QFETCH(bool, openOk);
    QFETCH(QStringList, calls);

    for (const QString& name : installed)
        m_launcher->Install(name);
    m_launcher->runOk = runOk;
    m_launcher->openOk = openOk;
    Handover::OpenWithPreview(m_document);
    QCOMPARE(m_launcher->calls, Expand(calls, m_document));
    QCOMPARE(m_log->log, QStringList());
}

void TestHandover::OpenWithPreview_looksUpViewersInOrder()
{
    // The table rows above rely on both names being in the list.
    QVERIFY(Handover::PdfViewerNames().contains(QStringLiteral("evince")));
    QVERIFY(Handover::PdfViewerNames().contains(QStringLiteral("okular")));

    Handover::OpenWithPreview(m_document);
    // With nothing installed, every name is looked up once, in list order.
    QCOMPARE(m_launcher->lookedUp, Handover::PdfViewerNames());

    // The search stops at the first viewer found.
    m_launcher->lookedUp.clear();
    // Installs the third name, which needs the list to hold at least three names. The lookups then
    // stop there, so only the first three are looked up.
    m_launcher->Install(Handover::PdfViewerNames().at(2));
    Handover::OpenWithPreview(m_document);
    QCOMPARE(m_launcher->lookedUp, Handover::PdfViewerNames().mid(0, 3));
}

void TestHandover::DoHelp_messages_data()
{
    QTest::addColumn<QString>("guide");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<bool>("runOk");
    QTest::addColumn<bool>("openOk");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    const QStringList evince {QStringLiteral("evince")};
    const QStringList missing {QStringLiteral("error: User manual was not found, it is missing.")};
    const QStringList unable {QStringLiteral("error: Unable to open the user manual.")};
    const QStringList withViewer {QStringLiteral("run /opt/viewers/evince <clean>")};
    const QStringList byDefault {QStringLiteral("open <url>")};
    const QStringList viewerThenDefault {
        QStringLiteral("run /opt/viewers/evince <clean>"), QStringLiteral("open <url>")};

    // "missing" creates nothing at guidePath. A folder at that path also counts as a missing
    // guide.
    QTest::newRow("guide missing") << "missing" << evince << true << true << none << missing;
    QTest::newRow("a folder in the guide's place") << "folder" << evince << true << true << none << missing;
    QTest::newRow("guide opens in the viewer") << "present" << evince << true << true << withViewer << none;
    QTest::newRow("no viewer: default application") << "present" << none << true << true << byDefault << none;
    QTest::newRow("viewer will not start: default application")
        << "present" << evince << false << true << viewerThenDefault << none;
    QTest::newRow("nothing opens it") << "present" << evince << false << false << viewerThenDefault << unable;
    QTest::newRow("no viewer, default refuses") << "present" << none << true << false << byDefault << unable;
}

void TestHandover::DoHelp_messages()
{
    QFETCH(QString, guide);
    QFETCH(QStringList, installed);
    QFETCH(bool, runOk);
    QFETCH(bool, openOk);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, messages);

    // A resources folder of the test's own, so the build's files are left alone.
    QDir dir(m_dir->path());
    // m_dir is new for every row, so mkdir cannot find the folder already there.
    QVERIFY2(dir.mkdir(QStringLiteral("Resources")), qPrintable(qt_error_string()));
    const QString guidePath = dir.filePath(QStringLiteral("Resources/help.pdf"));
    if (guide == QLatin1String("present")) {
        QFile file(guidePath);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        // The guide is given non-empty content that begins with a PDF header.
        QVERIFY(file.write("%PDF-1.4\n") > 0);
    } else if (guide == QLatin1String("folder")) {
        // mkpath turns guidePath itself into a folder.
        QVERIFY2(dir.mkpath(guidePath), qPrintable(qt_error_string()));
    }
    Handover::SetUserGuideFile(guidePath);
    // Setting the path and reading it back have to give the same string.
    QCOMPARE(Handover::UserGuideFile(), guidePath);

    for (const QString& name : installed)
        m_launcher->Install(name);
    m_launcher->runOk = runOk;
    m_launcher->openOk = openOk;
    Handover::DoHelp();
    // guidePath is already clean, so <clean> expands to it unchanged and <url> to its file URL.
    QCOMPARE(m_launcher->calls, Expand(calls, guidePath));
    QCOMPARE(m_log->log, messages);
}

void TestHandover::UserGuideFile_isInResourcesFolder()
{
    Handover::SetUserGuideFile(QString());
    // The default is help.pdf inside a folder named "Resources".
    QCOMPARE(Handover::UserGuideFile(), ResourceFile(QStringLiteral("help.pdf")));
    QCOMPARE(QFileInfo(Handover::UserGuideFile()).dir().dirName(), QStringLiteral("Resources"));

    // The seam hands back what it replaces.
    QCOMPARE(Handover::SetUserGuideFile(QStringLiteral("/x/help.pdf")), QString());
    QCOMPARE(Handover::SetUserGuideFile(QString()), QStringLiteral("/x/help.pdf"));
}

void TestHandover::ShowURL_handsAddressOver_data()
{
    QTest::addColumn<QUrl>("url");

    QTest::newRow("website") << QUrl(QStringLiteral("https://brackenhold.com/sundra"));
    QTest::newRow("mail") << QUrl(QStringLiteral("mailto:sundra@brackenhold.com"));
    // An empty QUrl is still handed over, as "open " followed by an empty string.
    QTest::newRow("empty") << QUrl();
}

void TestHandover::ShowURL_handsAddressOver()
{
    QFETCH(QUrl, url);

    // The launcher refuses every open, yet ShowURL logs no message.
    m_launcher->openOk = false;
    Handover::ShowURL(url);
    QCOMPARE(m_launcher->calls, QStringList {QStringLiteral("open ") + url.toString()});
    QCOMPARE(m_log->log, QStringList());
}

void TestHandover::HelpWebsite_opensMakerWebsite()
{
    // HelpWebsite opens exactly the address that MakerWebsite returns.
    QCOMPARE(MakerWebsite(), QStringLiteral("https://brackenhold.com/sundra"));
    Handover::HelpWebsite();
    QCOMPARE(m_launcher->calls, QStringList {QStringLiteral("open https://brackenhold.com/sundra")});
    QCOMPARE(m_log->log, QStringList());
}

QTEST_MAIN(TestHandover)
#include "tst_handover.moc"
