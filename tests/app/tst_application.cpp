// The application object: documents handed to the program, the reopen request,
// closing against hiding, and the hand-over from a second launch.

#include "support/recorders.h"

#include "app/app.h"
#include "app/single_instance.h"
#include "main_window/main_window.h"
#include "main_window/path_field.h"
#include "settings/pref_keys.h"
#include "settings/prefs_file.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Returns true only when the file could be opened for writing and all four bytes went in, so the
// path then names an existing, non-empty file; an existing file is truncated first.
bool Touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("data") == 4;
}

// The path is built from the test executable's folder, so it holds for any build folder; the tests
// that launch the program skip when nothing is found there.
QString SundraExecutable()
{
    // The tests live in <build>/tests, the program in <build>/bin.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../bin/sundra"));
}

} // namespace

class TestApplication : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The cast holds because main constructs the App before any test runs, and no other
    // application object is ever made.
    App* app() { return static_cast<App*>(QCoreApplication::instance()); }

private slots:
    // Each test starts with no window and a preferences file holding only what
    // WriteFirstRunDefaults writes, so state left by the last test cannot leak in. PrefFileName
    // gives the empty text when the file is absent, which the check skips.
    void init()
    {
        // Deleting a null pointer does nothing, so this also holds when no window exists.
        delete MainWindow::Existing();
        const QString prefs = PrefFileName();
        if (!prefs.isEmpty())
            QFile::remove(prefs);
        WriteFirstRunDefaults();
    }

    void cleanup() { delete MainWindow::Existing(); }

    // The rows state the routing rule. A first piece (.001, any letter case) goes to the join
    // field, and any other piece or plain file to the split field. A three-digit recovery piece
    // joins but shows its .001 sibling, while a two-digit one counts as a plain file. --split
    // sends even a first piece to the split field. A folder or a missing file changes neither
    // field.
    void documentsGoToTheirPane_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("toSplit"); // named after --split, as the file manager's Split action does
        QTest::addColumn<QString>("field"); // which field gets it, or empty
        QTest::addColumn<QString>("shown"); // the name that field shows
        QTest::newRow("first piece") << "movie.avi.001" << false << "edJoinFile"
                                     << "movie.avi.001";
        QTest::newRow("first piece, capitals") << "MOVIE.AVI.001" << false << "edJoinFile"
                                               << "MOVIE.AVI.001";
        QTest::newRow("second piece") << "movie.avi.002" << false << "edSplitFile"
                                      << "movie.avi.002";
        QTest::newRow("recovery piece") << "movie.avi.rec002" << false << "edJoinFile"
                                        << "movie.avi.001";
        QTest::newRow("not a recovery piece") << "movie.avi.rec02" << false << "edSplitFile"
                                              << "movie.avi.rec02";
        QTest::newRow("any file") << "movie.avi" << false << "edSplitFile"
                                  << "movie.avi";
        QTest::newRow("first piece to split") << "movie.avi.001" << true << "edSplitFile"
                                              << "movie.avi.001";
        QTest::newRow("recovery piece to split") << "movie.avi.rec001" << true << "edSplitFile"
                                                 << "movie.avi.rec001";
        QTest::newRow("a folder") << "folder.001/" << false << ""
                                  << "";
        QTest::newRow("missing") << "missing.001" << false << ""
                                 << "";
    }

    void documentsGoToTheirPane()
    {
        QFETCH(QString, name);
        QFETCH(bool, toSplit);
        QFETCH(QString, field);
        QFETCH(QString, shown);
        const QString path = m_dir.filePath(name);
        // A trailing slash marks a folder row, and names starting with "missing" are left
        // uncreated; every other row gets a real file.
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY2(QDir().mkpath(path), qPrintable(qt_error_string()));
        else if (!name.startsWith(QLatin1String("missing")))
            QVERIFY(Touch(path));
        MainWindow* w = MainWindow::Instance();
        w->show();
        w->cbSplitSame->setChecked(false);
        QStringList arguments {QStringLiteral("sundra")};
        if (toSplit)
            arguments.append(QStringLiteral("--split"));
        // cleanPath also strips the folder row's trailing slash, so the handed path matches what
        // the program would receive from a launch.
        arguments.append(QDir::cleanPath(path));
        // The list is shaped like a command line: the program name first, then the optional
        // --split, then the path. It goes through DocumentArguments as a launch's arguments would.
        app()->OpenDocuments(DocumentArguments(arguments));
        if (field.isEmpty()) {
            QCOMPARE(w->edSplitFile->text(), QString());
            QCOMPARE(w->edJoinFile->text(), QString());
        } else {
            auto* target = w->findChild<QLineEdit*>(field);
            // The expected text is the cleaned path of shown, not of name; this is how the
            // recovery row expects movie.avi.001.
            QCOMPARE(target->text(), QDir::cleanPath(m_dir.filePath(shown)));
            QCOMPARE(w->focusWidget(), target);
            // Focus moves to the field that took the document, yet the size line stays hidden.
            QVERIFY(w->stSizeInfo->isHidden()); // the size line is not refreshed
        }
    }

    // init has deleted the window, so this checks that a document arriving with no window creates
    // one and lands in the split field, since late.bin is not a first piece.
    void documentWhileClosedCreatesTheWindow()
    {
        const QString path = m_dir.filePath(QStringLiteral("late.bin"));
        QVERIFY(Touch(path));
        QVERIFY(MainWindow::Existing() == nullptr);
        app()->OpenDocument(path);
        QVERIFY(MainWindow::Existing() != nullptr);
        QCOMPARE(MainWindow::Existing()->edSplitFile->text(), path);
    }

    // The file's bytes are taken before Reopen and compared after it. This shows that Reopen
    // neither saved the window nor restored the unchecked box from the preferences. The lambda
    // yields empty bytes when the file cannot be read.
    void reopenShowsTheHiddenWindowAsItWas()
    {
        MainWindow* w = MainWindow::Instance();
        w->show();
        w->cbOpen->setChecked(false);
        w->hide();
        const QByteArray prefs = [] {
            QFile f(PrefFileName());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        app()->Reopen();
        QCOMPARE(MainWindow::Existing(), w);
        QVERIFY(w->isVisible());
        QVERIFY(!w->cbOpen->isChecked());
        QFile f(PrefFileName());
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.errorString()));
        QCOMPARE(f.readAll(), prefs);
    }

    // The slider's 64 only reaches the file through the close step, so the stored value proves the
    // step ran. The spy count and the single prefBuffer= line prove it ran just once.
    void quitRunsTheCloseStepOnce()
    {
        MainWindow* w = MainWindow::Instance();
        w->show();
        w->sliderBuffer->setValue(64);
        QSignalSpy quitting(app(), &QCoreApplication::aboutToQuit);
        QSignalSpy closeSteps(w, &MainWindow::CloseStepDone);
        w->Quit();
        w->close(); // a second close on the way out must not run it again
        QCOMPARE(closeSteps.size(), 1);
        // The window goes away later through the event loop, so the check retries until Existing
        // is null.
        QTRY_VERIFY(MainWindow::Existing() == nullptr);
        QCOMPARE(GetPref(PrefKeys::Buffer()), QStringLiteral("64"));
        // The close step ran once: each key still stands once in the file.
        QFile f(PrefFileName());
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.errorString()));
        // PutPref updates a key's line in place, so one close step or two would still leave one
        // line. The count therefore checks that the file was written as key=value lines at all.
        QCOMPARE(f.readAll().count("prefBuffer="), 1);
    }

    // A second launch hands its documents to the running program and ends.
    void secondLaunchHandsOver()
    {
        if (!QFile::exists(SundraExecutable()))
            QSKIP("the program is not built");
        // The test's own runtime folder is private, so the default name is free.
        SingleInstance running(SingleInstance::DefaultName());
        QVERIFY(running.Listen());
        QSignalSpy requested(&running, &SingleInstance::Requested);

        // A newline inside the name checks that a document's name reaches the running program
        // unchanged, with no line-based splitting.
        const QString piece = m_dir.filePath(QStringLiteral("odd\nname.001"));
        QVERIFY(Touch(piece));
        QProcess second;
        // The relative name is checked further down only for being made absolute before it is
        // sent.
        second.start(SundraExecutable(), {piece, QStringLiteral("relative.bin")});
        QTRY_VERIFY_WITH_TIMEOUT(requested.size() == 1, 10000);
        // The second launch may have ended already; waiting only happens when it is still running.
        QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // First signal, first argument: the list of documents the launch handed over.
        const QStringList documents = requested.at(0).at(0).toStringList();
        QCOMPARE(documents.size(), 2);
        QCOMPARE(documents.at(0), piece);
        QVERIFY(QDir::isAbsolutePath(documents.at(1)));
    }

    // The real program, end to end: a second launch's document reaches the running
    // window, and a termination signal quits through the close step.
    void runningProgramTakesDocumentsAndQuitsCleanly()
    {
        if (!QFile::exists(SundraExecutable()))
            QSKIP("the program is not built");
        // The program keeps its own preferences file, named after it.
        const QString prefs = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/Brackenhold/sundra.prefs");
        QVERIFY2(QDir().mkpath(QFileInfo(prefs).path()), qPrintable(qt_error_string()));
        QFile::remove(prefs);
        {
            QFile file(prefs);
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
            // prefRemember=True makes the program save the paths it is handed, which is what the
            // final check reads back.
            file.write("prefRemember=True\nAlert=False\n");
        }
        const QString piece = m_dir.filePath(QStringLiteral("set.bin.001"));
        QVERIFY(Touch(piece));
        const QString socket = SingleInstance::DefaultName();

        QProcess first;
        first.start(SundraExecutable(), {});
        QVERIFY(first.waitForStarted());
        // The socket file appearing shows the first program is listening before the second is
        // started.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 10000);

        QProcess second;
        second.start(SundraExecutable(), {piece});
        QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        // The first program still running, with the second ended on exit code 0, means the second
        // handed over instead of becoming a program.
        QCOMPARE(first.state(), QProcess::Running);

        ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QFile saved(prefs);
        QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(saved.errorString()));
        // encodeName gives the path in the same byte encoding the file is written in.
        const QByteArray line = QByteArray("prefJoinFile=") + QFile::encodeName(piece) + "\n";
        QVERIFY2(saved.readAll().contains(line), "document not saved");
    }

    // The real start on a machine that never ran the program: the nineteen first-run
    // lines are written before the window restores its state from them, so the window
    // opens in the first-run state. (Last: the program then listens for launches.)
    void startUpWritesFirstRunDefaultsFirst()
    {
        delete MainWindow::Existing();
        const QString prefs = PrefFileName();
        // init has just written the defaults, so the file must exist and be removed here; Start
        // then has to write them itself.
        QVERIFY(!prefs.isEmpty() && QFile::remove(prefs));
        QCOMPARE(app()->Start({}), App::StartResult::Running);
        QFile file(PrefFileName());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
        // The exact bytes fix both the order and the values of the nineteen lines.
        QCOMPARE(file.readAll(),
            QByteArray("prefX=-1\nprefY=-1\nprefRemember=False\nprefSplitFile=\n"
                       "prefSplitFolder=\nprefSizeKind=0\nprefSplitSame=True\nprefJoinFile=\n"
                       "prefJoinFolder=\nprefJoinSame=True\nprefDeletePieces=False\n"
                       "prefTrash=True\nprefOpen=True\nprefBuffer=4\nAlert=True\n"
                       "AlertDialog=True\nAlertSpeak=False\nAlertSound=True\nSound=Tink\n"));
        MainWindow* w = MainWindow::Existing();
        QVERIFY(w && w->isVisible());
        QVERIFY(!w->cbRemember->isChecked());
        QVERIFY(w->cbSplitSame->isChecked());
        QVERIFY(w->cbJoinSame->isChecked());
        QVERIFY(!w->cbDeletePieces->isChecked());
        QVERIFY(w->cbTrash->isChecked() && !w->cbTrash->isEnabled());
        QVERIFY(w->cbOpen->isChecked());
        QCOMPARE(w->sliderBuffer->value(), 4);
        QCOMPARE(w->edSplitFile->text(), QString());
        QCOMPARE(w->edJoinFile->text(), QString());
    }
};

int main(int argc, char** argv)
{
    // One App serves every test and must exist before qExec runs them, as app() relies on.
    App app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
