// Splitting and joining through the real main window: the checks and their messages
// in order, the runs with their progress, Stop, failures and the finishing steps.

#include "support/recorders.h"
#include "window_fixture.h"

#include "desktop/desktop_handover.h"
#include "desktop/desktop_progress.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/engine_texts.h"
#include "engine/pieces/piece_files.h"
#include "engine/splitting/split_run.h"
#include "main_window/choosers.h"
#include "main_window/path_field.h"
#include "messages/message_windows.h"
#include "settings/pref_keys.h"
#include "settings/prefs_file.h"
#include "support/desktop_fakes.h"
#include "support/recording_observer.h"
#include "support/recovery_cases.h"
#include "text/native_path.h"
#include "text/run_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSlider>
#include <QTemporaryDir>

#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace WindowTest;

namespace {
// One mebibyte, 2^20 bytes. Size unit index 2 counts in these, so "5" with unit 2 makes 5 * MiB
// pieces.
constexpr qint64 MiB = 1048576;

} // namespace

class TestRuns : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    MainWindow* w = nullptr;

    // Builds a path inside the test's temporary folder.
    QString At(const QString& name) const { return m_dir->filePath(name); }

    // Replaces the $DIR token of a table's text by the test's folder.
    QString Expand(QString text) const { return text.replace(QLatin1String("$DIR"), m_dir->path()); }

    // Signals are blocked so that neither setting the unit nor setting the text starts the live
    // piece count, which may show a message and empty the field. The size is then first checked
    // when Split is clicked.
    void SetSize(const QString& text, int unit)
    {
        const QSignalBlocker blockSize(w->edSize);
        const QSignalBlocker blockUnit(w->pmSize);
        w->pmSize->setCurrentIndex(unit);
        w->edSize->setText(text);
    }

    void SetSplitFields(const QString& file, const QString& folder)
    {
        w->edSplitFile->setText(file);
        w->edSplitFolder->setText(folder);
    }

private slots:
    // Fixes English formatting for the expected messages and numbers, such as "3,000 Bytes".
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
        w = FreshWindow();
    }

    void cleanup()
    {
        w = nullptr;
        m_dir.reset();
        QVERIFY(CloseEverything());
    }

    void splitChecks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("focus");

        // The log entries are prefixed "notify:" for plain messages and "ask:" for questions, and
        // are compared in order.
        const QString noFile = QStringLiteral("notify: The specified split file does not exist");
        const QString noFolder = QStringLiteral("notify: The specified split folder does not exist");
        const QString badSize = QStringLiteral("notify: Invalid piece size specified");
        const QString tooLarge = QStringLiteral(
            "notify: The split size cannot equal or exceed the size of the file being split");
        QTest::newRow("empty file field") << ""
                                          << "$DIR"
                                          << "1" << 0 << QStringList {noFile} << "edSplitFile";
        QTest::newRow("missing file") << "$DIR/none"
                                      << "$DIR"
                                      << "1" << 0 << QStringList {noFile} << "edSplitFile";
        QTest::newRow("relative file name") << "data.bin"
                                            << "$DIR"
                                            << "1" << 0 << QStringList {noFile} << "edSplitFile";
        QTest::newRow("empty folder field") << "$DIR/data.bin"
                                            << ""
                                            << "1" << 0 << QStringList {noFolder} << "edSplitFolder";
        QTest::newRow("folder names a file") << "$DIR/data.bin"
                                             << "$DIR/data.bin"
                                             << "1" << 0 << QStringList {noFolder} << "edSplitFolder";
        QTest::newRow("size not a number") << "$DIR/data.bin"
                                           << "$DIR"
                                           << "abc" << 0 << QStringList {badSize} << "edSize";
        QTest::newRow("size below one") << "$DIR/data.bin"
                                        << "$DIR"
                                        << "0.5" << 0 << QStringList {badSize} << "edSize";
        // With unit 0 the size is in bytes, so 2000 equals the 2000-byte file. The too-large
        // message comes first and the invalid-size message follows it.
        QTest::newRow("size equal to the file") << "$DIR/data.bin"
                                                << "$DIR"
                                                << "2000" << 0 << QStringList {tooLarge, badSize} << "edSize";
        // Unit 1 is KB. By this row's expectation the 2000-byte file counts as 1 whole KB, so a
        // size of 1 KB equals it and is refused.
        QTest::newRow("size in a unit too large") << "$DIR/data.bin"
                                                  << "$DIR"
                                                  << "1" << 1 << QStringList {tooLarge, badSize} << "edSize";
        // A folder in the file field passes the file check here; the refusal comes at the size
        // step instead.
        QTest::newRow("a folder to split") << "$DIR/sub"
                                           << "$DIR"
                                           << "1" << 0 << QStringList {badSize} << "edSize";
        // 2000 bytes in 2-byte pieces would make 1000 pieces, one more than the 999 allowed.
        QTest::newRow("over 999 pieces")
            << "$DIR/data.bin"
            << "$DIR"
            << "2" << 0
            << QStringList {QStringLiteral("notify: Pieces exceed 999, they must not. Try again.")}
            << "btnSplit"; // the focus stays where it was
    }

    void splitChecks()
    {
        QFETCH(QString, file);
        QFETCH(QString, folder);
        QFETCH(QString, size);
        QFETCH(int, unit);
        QFETCH(QStringList, messages);
        QFETCH(QString, focus);
        // Every row starts with the same 2000-byte file and a sub folder, so a row's result
        // depends only on its own fields.
        QVERIFY2(WriteFile(At(QStringLiteral("data.bin")), Pattern(2000)), qPrintable(qt_error_string()));
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));

        RecordingMessages recorder;
        RecordingAlert alert;
        w->cbSplitSame->setChecked(false);
        SetSplitFields(Expand(file), Expand(folder));
        SetSize(size, unit);
        w->activateWindow();
        // The focus starts on Split, so a row whose check moves the focus shows up by name, and
        // one that leaves it shows "btnSplit".
        w->btnSplit->setFocus();
        w->btnSplit->click();

        QCOMPARE(recorder.log, messages);
        // An empty focus column means the row does not check where the focus ends up.
        if (!focus.isEmpty())
            QCOMPARE(w->focusWidget() ? w->focusWidget()->objectName() : QString(), focus);
        // A refused split writes no piece, gives no alert, and leaves the window unlocked with the
        // bar hidden.
        QVERIFY(!QFileInfo::exists(At(QStringLiteral("data.bin.001"))));
        QVERIFY(alert.log.isEmpty());
        QVERIFY(w->btnSplit->isEnabled());
        QVERIFY(w->pbSplit->isHidden());
    }

    void splitFolderLosesOneTrailingSeparator()
    {
        RecordingMessages recorder;
        w->cbSplitSame->setChecked(false);
        SetSplitFields(QString(), m_dir->path() + QStringLiteral("//"));
        w->btnSplit->click(); // stops at the first check, before the folder
        // The first click stops at the empty file field, so the folder text, with its two
        // separators, is not touched yet.
        QCOMPARE(w->edSplitFolder->text(), m_dir->path() + QStringLiteral("//"));

        QVERIFY2(WriteFile(At(QStringLiteral("data.bin")), Pattern(100)), qPrintable(qt_error_string()));
        SetSplitFields(At(QStringLiteral("data.bin")), m_dir->path() + QStringLiteral("//"));
        w->btnSplit->click();
        // Once the checks reach the folder, exactly one of the two trailing separators is removed.
        QCOMPARE(w->edSplitFolder->text(), m_dir->path() + QStringLiteral("/"));
    }

    void existingPiecesQuestion_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void existingPiecesQuestion()
    {
        QFETCH(bool, answer);
        const QByteArray data = Pattern(3000);
        QVERIFY2(WriteFile(At(QStringLiteral("data.bin")), data), qPrintable(qt_error_string()));
        QVERIFY2(WriteFile(At(QStringLiteral("data.bin.001")), "old"), qPrintable(qt_error_string()));
        QVERIFY2(WriteFile(At(QStringLiteral("data.bin.002")), "old"), qPrintable(qt_error_string()));
        RecordingMessages recorder;
        // The queued answer is given to the one question the split asks.
        recorder.answers = {answer};
        RecordingAlert alert;
        SetSplitFields(At(QStringLiteral("data.bin")), m_dir->path());
        SetSize(QStringLiteral("1000"), 0);
        w->btnSplit->click();

        QCOMPARE(recorder.log.value(0),
            QStringLiteral("ask: Piece files already exists, delete them? (answering No will abort the "
                           "splitting process)"));
        QCOMPARE(recorder.log.size(), 1);
        // Yes: the old pieces are replaced by three new 1000-byte pieces. .004 is read too, so any
        // extra bytes there would break the match.
        if (answer) {
            QCOMPARE(ReadFile(At(QStringLiteral("data.bin.001")))
                    + ReadFile(At(QStringLiteral("data.bin.002")))
                    + ReadFile(At(QStringLiteral("data.bin.003")))
                    + ReadFile(At(QStringLiteral("data.bin.004"))),
                data);
            QVERIFY(!alert.log.isEmpty());
        } else {
            QCOMPARE(ReadFile(At(QStringLiteral("data.bin.001"))), QByteArray("old"));
            QVERIFY(!QFileInfo::exists(At(QStringLiteral("data.bin.003"))));
            QVERIFY(alert.log.isEmpty());
        }
    }

    // 12 MiB in 5 MB pieces through a 4 MB buffer: loads of 4+1, 4+1, 2. The bar stands
    // at 100 and the label at "100%" while the completion dialog is up, with the rest of
    // the window already unlocked.
    void splitAndJoinRoundTrip()
    {
        // The three extra bytes make an uneven last piece: 12 MiB + 3 minus two 5 MiB pieces
        // leaves 2 MiB + 3 for .003.
        const QByteArray data = Pattern(12 * MiB + 3);
        const QString source = At(QStringLiteral("movie.mov"));
        QVERIFY2(WriteFile(source, data), qPrintable(qt_error_string()));
        RecordingMessages recorder;
        RecordingAlert alert;
        bool checked = false;
        // onDialog runs while the completion dialog is showing, so it sees the bar, the label and
        // the buttons as they stand at that moment.
        alert.onDialog = [&] {
            QCOMPARE(w->pbSplit->value(), 100);
            QCOMPARE(w->stSplitPer->text(), QStringLiteral("100%"));
            QVERIFY(w->pbSplit->isVisible());
            QVERIFY(w->btnJoin->isEnabled());
            checked = true;
        };
        SetSplitFields(source, m_dir->path());
        SetSize(QStringLiteral("5"), 2);
        // The buffer slider starts at 4, the 4 MB buffer the loads in the comment above are based
        // on.
        QCOMPARE(w->sliderBuffer->value(), 4);
        w->btnSplit->click();

        QVERIFY(checked);
        QCOMPARE(recorder.log, QStringList());
        // The alert log records the sound and then the dialog, in that order; no message was
        // needed.
        QCOMPARE(alert.log,
            (QStringList {QStringLiteral("sound: Tink 100"),
                QStringLiteral("dialog: Sundra has finished splitting the file.")}));
        QCOMPARE(QFileInfo(source + QStringLiteral(".001")).size(), 5 * MiB);
        QCOMPARE(QFileInfo(source + QStringLiteral(".002")).size(), 5 * MiB);
        QCOMPARE(QFileInfo(source + QStringLiteral(".003")).size(), 2 * MiB + 3);
        QVERIFY(!QFileInfo::exists(source + QStringLiteral(".004")));
        QVERIFY(QFileInfo::exists(source + QStringLiteral(".sha256")));
        QVERIFY(w->pbSplit->isHidden());
        QVERIFY(w->stSplitPer->isHidden());
        QVERIFY(w->btnSplitStop->isHidden());

        // Join the pieces back beside them.
        QVERIFY(QFile::remove(source));
        alert.log.clear();
        checked = false;
        // A new hook replaces the split's; it checks the join pane's bar and label.
        alert.onDialog = [&] {
            QCOMPARE(w->pbJoin->value(), 100);
            QCOMPARE(w->stJoinPer->text(), QStringLiteral("100%"));
            checked = true;
        };
        w->edJoinFile->setText(source + QStringLiteral(".001"));
        QCOMPARE(w->edJoinFolder->text(), m_dir->path()); // same place as the pieces
        w->btnJoin->click();
        QVERIFY(checked);
        QCOMPARE(recorder.log, QStringList());
        // The checksum file the split wrote vouched for every piece.
        QCOMPARE(alert.log.last(),
            QStringLiteral(
                "dialog: Sundra has finished joining the files. All pieces match their checksums."));
        QVERIFY(ReadFile(source) == data);
        QVERIFY(QFileInfo::exists(source + QStringLiteral(".001"))); // kept: delete option off
        QVERIFY(w->pbJoin->isHidden());
    }

    // Stop pressed while the run copies: only the running pane's bar, label and Stop
    // are enabled then; afterwards the run's output is gone and no alert is given.
    void stopFromInsideARun_data()
    {
        QTest::addColumn<bool>("split");
        QTest::newRow("split") << true;
        QTest::newRow("join") << false;
    }

    void stopFromInsideARun()
    {
        QFETCH(bool, split);
        // 13 MiB makes three pieces of 5, 5 and 3 MiB, enough copying for the first progress
        // report to come before the end.
        const QByteArray data = Pattern(13 * MiB);
        const QString source = At(QStringLiteral("disk.img"));
        QVERIFY2(WriteFile(source, data), qPrintable(qt_error_string()));
        if (!split) {
            // For the join row the test cuts the pieces itself from the same bytes and removes the
            // source, so a stopped join has no joined file to leave behind.
            for (int n = 1; n <= 3; ++n) {
                QVERIFY2(WriteFile(PieceFilePath(source, n), data.mid((n - 1) * 5 * MiB, 5 * MiB)),
                    qPrintable(qt_error_string()));
            }
            QVERIFY(QFile::remove(source));
        }
        RecordingMessages recorder;
        RecordingAlert alert;
        w->cbOpen->setChecked(false);

        QPushButton* stop = split ? w->btnSplitStop : w->btnJoinStop;
        QProgressBar* bar = split ? w->pbSplit : w->pbJoin;
        QLabel* percent = split ? w->stSplitPer : w->stJoinPer;
        QStringList enabledWhileRunning;
        bool stopShown = false;
        QWidget* focusWhileRunning = nullptr;
        // The hook runs at the first progress report, while the run is under way: it records the
        // focus, the enabled direct children of the central widget, and whether Stop is showing.
        StopAtFirstProgress(w, stop, [&] {
            focusWhileRunning = w->focusWidget();
            const QList<QWidget*> controls = w->centralWidget()->findChildren<QWidget*>();
            for (QWidget* control : controls) {
                // Only direct children of the central widget are counted, so the comparison below
                // is made against the pane's bar, its percentage label and its Stop button.
                if (control->isEnabled() && control->parentWidget() == w->centralWidget())
                    enabledWhileRunning << control->objectName();
            }
            stopShown = stop->isVisible();
        });
        if (split) {
            SetSplitFields(source, m_dir->path());
            SetSize(QStringLiteral("5"), 2);
            w->btnSplit->click();
        } else {
            w->edJoinFile->setText(PieceFilePath(source, 1));
            w->btnJoin->click();
        }

        QVERIFY(stopShown);
        // Focus on Stop while the run goes, back on the pane's run button after.
        QCOMPARE(focusWhileRunning, stop);
        QCOMPARE(w->focusWidget(), split ? w->btnSplit : w->btnJoin);
        enabledWhileRunning.sort();
        QStringList expected {bar->objectName(), percent->objectName(), stop->objectName()};
        expected.sort();
        QCOMPARE(enabledWhileRunning, expected);
        QVERIFY(alert.log.isEmpty());
        QCOMPARE(recorder.log, QStringList());
        // A stopped split removes its pieces and leaves the source; a stopped join removes its
        // output and leaves the pieces.
        if (split) {
            QVERIFY(!QFileInfo::exists(PieceFilePath(source, 1)));
            QVERIFY(ReadFile(source) == data);
        } else {
            QVERIFY(!QFileInfo::exists(source));
            QVERIFY(QFileInfo::exists(PieceFilePath(source, 3)));
        }
        QVERIFY(bar->isHidden());
        QVERIFY(w->btnSplit->isEnabled());
        QVERIFY(w->btnJoin->isEnabled());
        // The trash option follows the delete option, so it stays greyed after the run because
        // delete is off.
        QVERIFY(!w->cbTrash->isEnabled()); // delete option off
    }

    void copyFailures_data()
    {
        QTest::addColumn<bool>("split");
        QTest::addColumn<QString>("message");
        QTest::newRow("piece path is a folder") << true << "notify: Unable to do any splitting, sorry";
        QTest::newRow("piece is a folder") << false << "notify: The joining process failed, sorry";
    }

    void copyFailures()
    {
        QFETCH(bool, split);
        QFETCH(QString, message);
        const QString source = At(QStringLiteral("a.bin"));
        RecordingMessages recorder;
        RecordingAlert alert;
        QStringList enabledAtMessage;
        // When the failure message shows, both bars are already hidden; the split button is still
        // off for a failed split and on for a failed join.
        recorder.onNotify = [&](const QString&) {
            QVERIFY(w->btnSplit->isEnabled() == !split);
            QVERIFY(w->pbSplit->isHidden() && w->pbJoin->isHidden());
        };
        if (split) {
            QVERIFY2(WriteFile(source, Pattern(3000)), qPrintable(qt_error_string()));
            // A folder where the second piece must go makes writing that piece fail partway
            // through the split.
            QVERIFY2(QDir().mkdir(PieceFilePath(source, 2)), qPrintable(qt_error_string()));
            SetSplitFields(source, m_dir->path());
            SetSize(QStringLiteral("1000"), 0);
            // The folder takes the place of an old second piece, so the split asks whether to
            // delete the old pieces, and the answer is Yes.
            recorder.answers = {true}; // the folder counts as an old piece, and is never deleted
            w->btnSplit->click();
            // A failed split leaves no pieces: a partial set would pass for a whole one.
            QVERIFY(!QFileInfo::exists(PieceFilePath(source, 1)));
            QVERIFY(QFileInfo(PieceFilePath(source, 2)).isDir());
            // The question is taken out of the log, so the comparison below sees the failure
            // message alone.
            QVERIFY(recorder.log.removeOne(QStringLiteral("ask: ") + EngineTexts::DeleteExistingPieces()));
        } else {
            // A folder as the second piece makes the join fail after it has read the first piece.
            QVERIFY2(WriteFile(PieceFilePath(source, 1), Pattern(10)), qPrintable(qt_error_string()));
            QVERIFY2(QDir().mkdir(PieceFilePath(source, 2)), qPrintable(qt_error_string()));
            w->edJoinFile->setText(PieceFilePath(source, 1));
            w->btnJoin->click();
            QVERIFY(!QFileInfo::exists(source)); // no partial joined file
        }
        QCOMPARE(recorder.log, QStringList {message});
        QVERIFY(alert.log.isEmpty());
        QVERIFY(w->btnSplit->isEnabled());
        QVERIFY(w->btnJoin->isEnabled());
    }

    void joinChecks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("focus");
        const QString noFile = QStringLiteral("notify: The specified join file does not exist");
        const QString noFolder = QStringLiteral("notify: The specified join folder does not exist");
        QTest::newRow("empty") << ""
                               << "$DIR" << QStringList {noFile} << "edJoinFile";
        QTest::newRow("missing") << "$DIR/x.bin.009"
                                 << "$DIR" << QStringList {noFile} << "edJoinFile";
        // The file field names the second piece, which would fail the .001 rule, but the missing
        // folder is reported first.
        QTest::newRow("folder checked before the suffix")
            << "$DIR/x.bin.002"
            << "$DIR/none" << QStringList {noFolder} << "edJoinFolder";
        QTest::newRow("folder names a file") << "$DIR/x.bin.001"
                                             << "$DIR/x.bin.001" << QStringList {noFolder} << "edJoinFolder";
        QTest::newRow("not the first piece")
            << "$DIR/x.bin.002"
            << "$DIR" << QStringList {QStringLiteral("notify: The specified join file must end in .001")}
            << "btnJoin"; // the focus stays where it was
        // A folder with a trailing separator is accepted. The gap is reported without naming a
        // focus, so the focus is not checked.
        QTest::newRow("a gap in the set")
            << "$DIR/x.bin.001"
            << "$DIR/"
            << QStringList {QStringLiteral(
                   "notify: Piece file x.bin.003 is missing, the pieces cannot be joined")}
            << "";
    }

    void joinChecks()
    {
        QFETCH(QString, file);
        QFETCH(QString, folder);
        QFETCH(QStringList, messages);
        QFETCH(QString, focus);
        // The pieces have a gap where 003 should be, so a set that starts at 001 is still not
        // whole.
        QVERIFY2(WriteFile(At(QStringLiteral("x.bin.001")), "aa"), qPrintable(qt_error_string()));
        QVERIFY2(WriteFile(At(QStringLiteral("x.bin.002")), "bb"), qPrintable(qt_error_string()));
        QVERIFY2(WriteFile(At(QStringLiteral("x.bin.004")), "dd"), qPrintable(qt_error_string()));
        RecordingMessages recorder;
        RecordingAlert alert;
        w->cbJoinSame->setChecked(false);
        w->edJoinFile->setText(Expand(file));
        w->edJoinFolder->setText(Expand(folder));
        w->activateWindow();
        w->btnJoin->setFocus();
        w->btnJoin->click();
        QCOMPARE(recorder.log, messages);
        if (!focus.isEmpty())
            QCOMPARE(w->focusWidget() ? w->focusWidget()->objectName() : QString(), focus);
        // No row may leave a joined file behind.
        QVERIFY(!QFileInfo::exists(At(QStringLiteral("x.bin"))));
        QVERIFY(alert.log.isEmpty());
    }

    void overwriteQuestion_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("brokenSet");
        QTest::newRow("no keeps the old file") << false << false;
        QTest::newRow("yes replaces it") << true << false;
        // The old file goes only when the new one is whole.
        QTest::newRow("yes, but the join fails: the old file stays") << true << true;
    }

    void overwriteQuestion()
    {
        QFETCH(bool, answer);
        QFETCH(bool, brokenSet);
        // The old file is 4 MiB and the new join gives three bytes, so the test can tell which one
        // remains.
        const QByteArray old = Pattern(4 * MiB);
        QVERIFY2(WriteFile(At(QStringLiteral("x.bin.001")), "new"), qPrintable(qt_error_string()));
        // A folder as the second piece makes the join fail after the overwrite question has been
        // answered.
        if (brokenSet)
            QVERIFY2(QDir().mkdir(At(QStringLiteral("x.bin.002"))), qPrintable(qt_error_string()));
        QVERIFY2(WriteFile(At(QStringLiteral("x.bin")), old), qPrintable(qt_error_string()));
        RecordingMessages recorder;
        recorder.answers = {answer};
        RecordingAlert alert;
        w->edJoinFile->setText(At(QStringLiteral("x.bin.001")));
        w->btnJoin->click();
        QStringList expected {QStringLiteral("ask: Target file already exists, overwrite?")};
        if (brokenSet)
            expected << QStringLiteral("notify: The joining process failed, sorry");
        QCOMPARE(recorder.log, expected);
        // The old file is replaced only when the answer is Yes and the join completes; the alert
        // comes only then.
        const bool replaced = answer && !brokenSet;
        QVERIFY(ReadFile(At(QStringLiteral("x.bin"))) == (replaced ? QByteArray("new") : old));
        QCOMPARE(alert.log.isEmpty(), !replaced);
        // Without the broken set the folder holds x.bin and x.bin.001; with it, the x.bin.002
        // folder too. Any third or fourth name would be a leftover partial file.
        QCOMPARE(Names(m_dir->path()).size(), brokenSet ? 3 : 2); // nothing partial beside it
        QVERIFY(w->btnSplit->isEnabled());
    }

    // A link where the joined file goes is asked about like a file, also when it
    // leads nowhere, and then replaced: the file it names is never written.
    void overwriteQuestionCoversLinks_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link to another file") << false;
        QTest::newRow("dangling link") << true;
    }

    void overwriteQuestionCoversLinks()
    {
        QFETCH(bool, dangling);
        QTemporaryDir elsewhere;
        QVERIFY2(elsewhere.isValid(), qPrintable(elsewhere.errorString()));
        const QString named = elsewhere.filePath(QStringLiteral("victim.txt"));
        if (!dangling)
            QVERIFY2(WriteFile(named, "keep me"), qPrintable(qt_error_string()));
        QVERIFY2(WriteFile(At(QStringLiteral("x.bin.001")), "new"), qPrintable(qt_error_string()));
        // x.bin is made a link to a file in another folder; in the dangling row that file was
        // never written, so the link leads nowhere.
        QVERIFY(QFile::link(named, At(QStringLiteral("x.bin"))));
        RecordingMessages recorder;
        recorder.answers = {true};
        RecordingAlert alert;
        w->edJoinFile->setText(At(QStringLiteral("x.bin.001")));
        w->btnJoin->click();
        QCOMPARE(recorder.log, QStringList {QStringLiteral("ask: Target file already exists, overwrite?")});
        // After Yes, x.bin is a plain file holding the join's bytes; the link itself was replaced.
        QVERIFY(!QFileInfo(At(QStringLiteral("x.bin"))).isSymLink());
        QCOMPARE(ReadFile(At(QStringLiteral("x.bin"))), QByteArray("new"));
        if (dangling)
            QVERIFY(!QFileInfo::exists(named));
        else
            QCOMPARE(ReadFile(named), QByteArray("keep me"));
    }

    // How a join ends, for every outcome and both options: the pieces go only after
    // a completed join with the option on; the folder opens unless the join failed;
    // the alert is for a completed join alone.
    void joinFinishingSteps_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("deletePieces");
        QTest::addColumn<bool>("openFolder");
        // Three outcomes, each with both settings of the two options, give 12 rows.
        for (const char* outcome : {"completed", "stopped", "failed"}) {
            for (const bool deletePieces : {false, true}) {
                for (const bool openFolder : {false, true}) {
                    QTest::addRow("%s, delete %s, open %s", outcome, deletePieces ? "on" : "off",
                        openFolder ? "on" : "off")
                        << QString::fromLatin1(outcome) << deletePieces << openFolder;
                }
            }
        }
    }

    void joinFinishingSteps()
    {
        QFETCH(QString, outcome);
        QFETCH(bool, deletePieces);
        QFETCH(bool, openFolder);
        const bool completed = outcome == QLatin1String("completed");
        const QString base = At(QStringLiteral("x.bin"));
        const QByteArray data = Pattern(10 * MiB);
        // Two 5 MiB pieces that make up the 10 MiB of data.
        for (int n = 1; n <= 2; ++n) {
            QVERIFY2(WriteFile(PieceFilePath(base, n), data.mid((n - 1) * 5 * MiB, 5 * MiB)),
                qPrintable(qt_error_string()));
        }
        // For the failed outcome a folder posing as a third piece breaks the join after the first
        // two pieces are read.
        if (outcome == QLatin1String("failed"))
            QVERIFY2(QDir().mkdir(PieceFilePath(base, 3)), qPrintable(qt_error_string()));
        RecordingMessages recorder;
        RecordingAlert alert;
        // The fake launcher records each request to open a location as "open <url>".
        FakeLauncher launcher;
        w->cbDeletePieces->setChecked(deletePieces);
        w->cbTrash->setChecked(false);
        w->cbOpen->setChecked(openFolder);
        w->edJoinFile->setText(PieceFilePath(base, 1));
        w->edJoinFolder->setText(m_dir->path());
        // For the stopped outcome, Stop is pressed at the first progress report of the join.
        if (outcome == QLatin1String("stopped"))
            StopAtFirstProgress(w, w->btnJoinStop);
        w->btnJoin->click();

        QCOMPARE(ReadFile(base), completed ? data : QByteArray());
        QCOMPARE(QFileInfo::exists(base), completed);
        // The pieces go only when the join completed and delete was on; a stopped or failed join
        // keeps them whatever the option.
        const bool piecesGone = completed && deletePieces;
        QCOMPARE(QFileInfo::exists(PieceFilePath(base, 1)), !piecesGone);
        QCOMPARE(QFileInfo::exists(PieceFilePath(base, 2)), !piecesGone);
        // The folder opens after a completed or stopped join, never after a failed one.
        const bool opened = openFolder && outcome != QLatin1String("failed");
        QCOMPARE(launcher.calls,
            opened ? QStringList {QStringLiteral("open ") + QUrl::fromLocalFile(m_dir->path()).toString()}
                   : QStringList());
        QCOMPARE(alert.log.isEmpty(), !completed);
        // Only the failed outcome produces a message.
        QCOMPARE(recorder.log.isEmpty(), outcome != QLatin1String("failed"));
        QVERIFY(w->pbJoin->isHidden() && w->btnJoin->isEnabled());
    }

    // A name that is not valid UTF-8 reaches the window with U+FFFD in it where it
    // came through Qt, which is also how a file really named with U+FFFD reads: it is
    // refused, never taken for that other file. Read byte for byte (an argument, a
    // dropped URL) it splits and joins.
    void namesThatAreNotUtf8()
    {
        const QByteArray folder = NativePath(m_dir->path());
        const QByteArray invalid = folder + "/bad\xff.bin";
        const QByteArray lookalike = folder + "/bad\xef\xbf\xbd.bin";
        const QByteArray data = Pattern(3000);
        const EmptiedByBytes emptied(m_dir->path());
        // The look-alike gets different bytes (a different pattern seed), so reading the wrong
        // file would show up in the comparisons.
        QVERIFY2(WriteFile(PathFromNative(lookalike), Pattern(3000, 2)), qPrintable(qt_error_string()));
        QVERIFY2(WriteFile(PathFromNative(invalid), data), qPrintable(qt_error_string()));
        // Both byte names decode to the same text, which is the premise of this test.
        QCOMPARE(QFile::decodeName(invalid), QFile::decodeName(lookalike));

        RecordingMessages recorder;
        RecordingAlert alert;
        // The decoded name comes through Qt text and is refused.
        SetSplitFields(QFile::decodeName(invalid), m_dir->path());
        SetSize(QStringLiteral("1000"), 0);
        w->btnSplit->click();
        QCOMPARE(
            recorder.log, QStringList {QStringLiteral("notify: The specified split file does not exist")});
        QVERIFY(alert.log.isEmpty());
        // The two source files are the only names in the folder, so no piece was written for
        // either of them.
        QCOMPARE(Names(m_dir->path()).size(), 2); // no piece of either file

        // PathFromNative keeps the raw bytes of the name, so this split finds the real file and
        // cuts it into three 1000-byte pieces.
        const QString name = PathFromNative(invalid);
        recorder.log.clear();
        SetSplitFields(name, m_dir->path());
        SetSize(QStringLiteral("1000"), 0);
        w->btnSplit->click();
        QVERIFY2(recorder.log.isEmpty(), qPrintable(recorder.log.join(QLatin1Char('\n'))));
        QCOMPARE(ReadFile(PathFromNative(invalid + ".001")), data.left(1000));
        QCOMPARE(ReadFile(PathFromNative(invalid + ".003")), data.mid(2000));
        // The checksum line for piece 2 carries the raw byte name after the hash and two spaces,
        // the layout sha256sum uses.
        QVERIFY(ReadFile(PathFromNative(invalid + ".sha256")).contains("  bad\xff.bin.002\n"));

        // The first piece dropped on the join pane, as a file manager sends it.
        QMimeData dropped;
        // The URI list percent-encodes every byte of the path except the separators, and ends the
        // line with CRLF as text/uri-list requires.
        dropped.setData(
            QStringLiteral("text/uri-list"), "file://" + invalid.toPercentEncoding("/") + ".001\r\n");
        QCOMPARE(FirstDroppedPath(&dropped), PathFromNative(invalid + ".001"));
        // The source is removed by its raw bytes, so the join has to rebuild it from the pieces.
        QCOMPARE(::unlink(invalid.constData()), 0);
        w->edJoinFile->setText(FirstDroppedPath(&dropped));
        w->btnJoin->click();
        QCOMPARE(recorder.log, QStringList());
        QCOMPARE(ReadFile(name), data);
        QCOMPARE(alert.log.last(),
            QStringLiteral(
                "dialog: Sundra has finished joining the files. All pieces match their checksums."));
    }

    // A piece damaged in transit: the join names it, leaves nothing, deletes nothing.
    // An intact set goes with its checksum file when the pieces are deleted. With the
    // preference off a split writes no checksum file.
    void checksumsInTheWindow()
    {
        const QString source = At(QStringLiteral("disk.img"));
        const QByteArray data = Pattern(3 * MiB);
        QVERIFY2(WriteFile(source, data), qPrintable(qt_error_string()));
        RecordingMessages recorder;
        RecordingAlert alert;
        w->cbOpen->setChecked(false);
        SetSplitFields(source, m_dir->path());
        // 3 MiB cut into 1 MiB pieces (unit 2).
        SetSize(QStringLiteral("1"), 2);
        w->btnSplit->click();
        QVERIFY(QFile::remove(source));

        QByteArray second = ReadFile(PieceFilePath(source, 2));
        // Flipping bit 0x10 of byte 1000 damages the second piece without changing its size, so
        // only its checksum can reveal it.
        second[1000] = char(second[1000] ^ 0x10);
        QVERIFY2(WriteFile(PieceFilePath(source, 2), second), qPrintable(qt_error_string()));
        w->cbDeletePieces->setChecked(true);
        w->cbTrash->setChecked(false);
        w->edJoinFile->setText(PieceFilePath(source, 1));
        w->btnJoin->click();
        QCOMPARE(recorder.log,
            QStringList {
                QStringLiteral("notify: Piece file disk.img.002 is damaged (its checksum does not match), "
                               "the pieces cannot be joined")});
        QVERIFY(!QFileInfo::exists(source));
        QCOMPARE(Names(m_dir->path()).size(), 5); // four pieces (the last empty), the checksum file

        // XOR with the same bit again restores the byte, so the set is intact for the second join.
        second[1000] = char(second[1000] ^ 0x10);
        QVERIFY2(WriteFile(PieceFilePath(source, 2), second), qPrintable(qt_error_string()));
        recorder.log.clear();
        w->btnJoin->click();
        QCOMPARE(recorder.log, QStringList());
        QVERIFY(ReadFile(source) == data);
        // With delete on and the permanent option, the pieces and the checksum file all go,
        // leaving only the joined file.
        QCOMPARE(Names(m_dir->path()), QStringList {QStringLiteral("disk.img")});

        // With the checksum preference stored as "False", the next split writes pieces but no
        // .sha256 file.
        PutPref(PrefKeys::Checksums(), QStringLiteral("False"));
        SetSize(QStringLiteral("1"), 2);
        w->btnSplit->click();
        QVERIFY(QFileInfo::exists(PieceFilePath(source, 3)));
        QVERIFY(!QFileInfo::exists(source + QStringLiteral(".sha256")));
    }

    // Recovery pieces from the window: chosen on the Split row and counted beside the
    // pieces, written with them; a join rebuilds a lost and a damaged piece, says so in
    // its completion dialog, and "Delete piece files when done" takes the recovery
    // pieces too. One loss too many is refused with every bad piece named.
    void recoveryPiecesInTheWindow()
    {
        const QString source = At(QStringLiteral("disk.img"));
        const QByteArray data = Pattern(5 * MiB + 1234);
        QVERIFY2(WriteFile(source, data), qPrintable(qt_error_string()));
        RecordingMessages recorder;
        RecordingAlert alert;
        w->cbOpen->setChecked(false);
        // Entries are found by their data, the count of recovery pieces, not by their position in
        // the list.
        w->pmRecovery->setCurrentIndex(w->pmRecovery->findData(2));
        SetSplitFields(source, m_dir->path());
        w->pmSize->setCurrentIndex(2);
        w->edSize->setText(QStringLiteral("1"));
        // 5 MiB + 1234 bytes in 1 MiB pieces gives five whole pieces and one of 1234 bytes: 6
        // pieces.
        QCOMPARE(w->stPieceInfo->text(), QStringLiteral("6 pieces + 2 recovery"));
        // More recovery pieces than pieces: the count line says the rule at once.
        w->pmRecovery->setCurrentIndex(w->pmRecovery->findData(10));
        QCOMPARE(w->stPieceInfo->text(), QStringLiteral("6 pieces: at most 6 recovery"));
        QCOMPARE(w->stPieceInfo->toolTip(),
            QStringLiteral("A split into 6 pieces can have at most 6 recovery pieces."));
        w->pmRecovery->setCurrentIndex(w->pmRecovery->findData(2));
        QCOMPARE(w->stPieceInfo->toolTip(), QString());
        w->btnSplit->click();
        QCOMPARE(recorder.log, QStringList());
        QVERIFY(QFileInfo::exists(source + QStringLiteral(".rec002")));
        QVERIFY(QFile::remove(source));

        // Three pieces are made bad: piece 1 removed, one bit flipped in piece 4, and piece 5
        // replaced by three bytes. Two recovery pieces cannot cover three.
        QVERIFY(QFile::remove(PieceFilePath(source, 1)));
        QByteArray fourth = ReadFile(PieceFilePath(source, 4));
        fourth[77] = char(fourth[77] ^ 0x01);
        QVERIFY2(WriteFile(PieceFilePath(source, 4), fourth), qPrintable(qt_error_string()));
        QVERIFY2(WriteFile(PieceFilePath(source, 5), "cut"), qPrintable(qt_error_string()));
        // The first piece is gone: its name is typed, and the folder with it.
        w->edJoinFile->setText(PieceFilePath(source, 1));
        w->edJoinFolder->setText(m_dir->path());
        w->btnJoin->click();
        QCOMPARE(recorder.log,
            QStringList {
                QStringLiteral("notify: Pieces 001, 004 and 005 of disk.img are missing or damaged and 2 "
                               "recovery pieces can rebuild at most 2; the pieces cannot be joined")});
        QVERIFY(!QFileInfo::exists(source));

        recorder.log.clear();
        // Piece 5 gets its true bytes back, which leaves two bad pieces, as many as the two
        // recovery pieces can rebuild.
        QVERIFY2(WriteFile(PieceFilePath(source, 5), data.mid(4 * MiB, MiB)), qPrintable(qt_error_string()));
        w->cbDeletePieces->setChecked(true);
        w->cbTrash->setChecked(false);
        w->btnJoin->click();
        QCOMPARE(recorder.log, QStringList());
        QVERIFY(ReadFile(source) == data);
        QVERIFY2(alert.log.join(QLatin1Char('\n'))
                     .contains(QStringLiteral(
                         "Piece files disk.img.001, disk.img.004 were rebuilt from the recovery "
                         "pieces into the joined file.")),
            qPrintable(alert.log.join(QLatin1Char('\n'))));
        QCOMPARE(Names(m_dir->path()), QStringList {QStringLiteral("disk.img")});
    }

    // A checksum file that cannot be read beside recovery pieces is said at once: the
    // window never asks about replacing the joined file first.
    void unreadableChecksumFileBeforeTheQuestion()
    {
        const QString source = At(QStringLiteral("disk.img"));
        QVERIFY2(WriteFile(source, Pattern(300000)), qPrintable(qt_error_string()));
        RecordingObserver observer;
        // The split runs through the engine without the window: 300000 bytes in 65536-byte pieces
        // gives four whole pieces and one of 37856 bytes, plus one recovery piece.
        QCOMPARE(RunSplit({.sourcePath = source, .pieceSize = 65536, .bufferSize = 65536, .recovery = 1},
                     observer),
            RunOutcome::Completed);
        // A lost piece means the recovery pieces are needed, and a checksum file that cannot be
        // read is then reported before anything else.
        QVERIFY(QFile::remove(PieceFilePath(source, 2)));
        QVERIFY2(
            WriteFile(SetFiles(source).Checksums(), "not a checksum file\n"), qPrintable(qt_error_string()));
        RecordingMessages recorder;
        w->edJoinFile->setText(PieceFilePath(source, 1));
        w->edJoinFolder->setText(m_dir->path());
        w->btnJoin->click();
        QCOMPARE(recorder.log,
            QStringList {QStringLiteral(
                "notify: The checksum file disk.img.sha256 cannot be read, the pieces cannot be joined")});
        // The source is left in place so that an overwrite question would come up; the log shows
        // only the notice, so the question was never reached.
        QVERIFY(ReadFile(source) == Pattern(300000)); // the older file is as it was
    }

    // Looking at a set with a lost piece reads the recovery pieces whole, which from a
    // slow disk takes as long as a copy: it runs like one, and Stop ends it with
    // nothing asked or written; the next click looks again and joins.
    void stopWhileTheSetIsLookedAt()
    {
        const QString source = At(QStringLiteral("disk.img"));
        const QByteArray data = Pattern(300000);
        QVERIFY2(WriteFile(source, data), qPrintable(qt_error_string()));
        RecordingObserver observer;
        QCOMPARE(RunSplit({.sourcePath = source, .pieceSize = 65536, .bufferSize = 65536, .recovery = 1},
                     observer),
            RunOutcome::Completed);
        QVERIFY(QFile::remove(PieceFilePath(source, 2)));
        QVERIFY(QFile::remove(source));
        // The names before the join are kept, to show the stopped look adds and removes nothing.
        const QStringList before = Names(m_dir->path());
        RecordingMessages recorder;
        RecordingAlert alert;
        w->cbOpen->setChecked(false);
        w->edJoinFile->setText(PieceFilePath(source, 1));
        w->edJoinFolder->setText(m_dir->path());
        bool looked = false;
        // The single-shot handler runs only for the first look, so the second click below looks at
        // the set and joins without being stopped.
        connect(
            w, &MainWindow::LookStarted, w,
            [&](CopyRun* run) {
                looked = true;
                QVERIFY(w->btnJoinStop->isVisible() && !w->btnJoin->isEnabled());
                run->RequestStop(); // before it reads a byte: no race
            },
            Qt::SingleShotConnection);
        w->btnJoin->click();
        QVERIFY(looked);
        QCOMPARE(Names(m_dir->path()), before);
        QVERIFY(recorder.log.isEmpty() && alert.log.isEmpty());
        QVERIFY(w->btnJoin->isEnabled() && !w->btnJoinStop->isVisible());

        // The second click starts a new look, rebuilds the lost second piece and completes the
        // join.
        w->btnJoin->click();
        QVERIFY2(ReadFile(source) == data, qPrintable((recorder.log + alert.log).join(QLatin1Char('\n'))));
        QVERIFY(
            alert.log.join(QLatin1Char('\n')).contains(QStringLiteral("rebuilt from the recovery pieces")));
    }

    // The look at a set before its join says what it does where the percentage
    // stands, in the title and to a screen reader (with Stop), with no "0%" beside a
    // busy bar; the focus goes to Stop once for the look and the copy together, and
    // back to where it was when the join ends.
    void theLookSaysWhatItDoesAndTheFocusMovesOnce()
    {
        const QByteArray data = Pattern(300000, 12);
        const QString source = At(QStringLiteral("f.bin"));
        QVERIFY(WriteFile(source, data));
        RecordingObserver observer;
        // 300000 bytes in 100000-byte pieces gives three pieces and no recovery pieces.
        QCOMPARE(RunSplit({.sourcePath = source, .pieceSize = 100000, .bufferSize = 65536}, observer),
            RunOutcome::Completed);
        QVERIFY(QFile::remove(source));
        RecordingMessages recorder;
        RecordingAlert alert;
        w->cbOpen->setChecked(false);
        w->edJoinFile->setText(PieceFilePath(source, 1));
        w->edJoinFolder->setText(m_dir->path());
        w->btnJoin->setFocus();
        QStringList seenInTheLook;
        connect(
            w, &MainWindow::LookStarted, w,
            [&](CopyRun*) {
                // Recorded in order: the busy text, whether it shows, whether the bar shows,
                // whether the percentage shows, the title, and Stop's accessible description.
                seenInTheLook << w->stJoinBusy->text() << QString::number(w->stJoinBusy->isVisible())
                              << QString::number(w->pbJoin->isVisible())
                              << QString::number(w->stJoinPer->isVisible()) << w->windowTitle()
                              << w->btnJoinStop->accessibleDescription();
            },
            Qt::SingleShotConnection);
        QStringList focused;
        // Every focus change during the join is recorded; exactly two are expected, one to Stop
        // and one back to Join, and the connection is dropped right after.
        const auto watch = connect(qApp, &QApplication::focusChanged, w,
            [&](QWidget*, QWidget* now) { focused << (now ? now->objectName() : QStringLiteral("(none)")); });
        w->btnJoin->click();
        disconnect(watch);
        QVERIFY2(ReadFile(source) == data, qPrintable(recorder.log.join(QLatin1Char('\n'))));
        const QString checking = QStringLiteral("Checking the pieces\u2026");
        QCOMPARE(seenInTheLook,
            (QStringList {checking, QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
                checking + QStringLiteral(" \u2014 Brackenhold Sundra"), checking}));
        QCOMPARE(focused, (QStringList {QStringLiteral("btnJoinStop"), QStringLiteral("btnJoin")}));
        QVERIFY(!w->stJoinBusy->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Brackenhold Sundra"));
        QCOMPARE(w->btnJoinStop->accessibleDescription(), QStringLiteral("Stop and remove the joined file"));
    }

    // The table of cases, each cut and joined through the window: the joined file is
    // the source byte for byte and the completion alert names the rebuilt pieces and
    // those still lost on disk, or the join is refused, naming every bad piece, and
    // nothing is written. The window then offers to write the rebuilt pieces back:
    // taken where an odd number was rebuilt (the set is whole again, piece for piece),
    // declined elsewhere (the pieces stay as they were).
    void recoveryTableInTheWindow_data() { RecoveryCases::AddRows(QStringLiteral("set.bin")); }
    void recoveryTableInTheWindow()
    {
        // Each row gives the source length, the piece size, the recovery count m, the damage to
        // make, the pieces expected to be named, and whether the join is refused.
        const auto [length, pieceSize, m, change, named, refused] = RecoveryCases::Fetch();
        const QString source = At(QStringLiteral("set.bin"));
        const QByteArray data = Pattern(length, 5);
        QVERIFY2(WriteFile(source, data), qPrintable(qt_error_string()));
        RecordingMessages recorder;
        RecordingAlert alert;
        w->cbOpen->setChecked(false);
        SetSplitFields(source, m_dir->path());
        SetSize(QString::number(pieceSize), 0);
        w->pmRecovery->setCurrentIndex(w->pmRecovery->findData(m));
        // The count must really be offered in the list; a missing entry leaves findData at -1 and
        // fails here.
        QCOMPARE(w->pmRecovery->currentData().toInt(), m);
        w->btnSplit->click();
        QCOMPARE(recorder.log, QStringList());
        QVERIFY(QFile::remove(source));
        // The damage is made after the source is removed, and the names are taken afterwards so a
        // refused join can be shown to change nothing.
        QVERIFY(RecoveryCases::Damage(source, int(PieceCount(length, pieceSize)), change));
        const QStringList before = Names(m_dir->path());

        alert.log.clear();
        w->edJoinFile->setText(PieceFilePath(source, 1));
        w->edJoinFolder->setText(m_dir->path());
        w->cbDeletePieces->setChecked(false);
        // An odd number of named pieces answers Yes to the write-back offer and an even number
        // answers No, so both answers are covered across the table.
        const bool writeBack = named.size() % 2 == 1;
        recorder.answers = {writeBack};
        QString barAtTheEnd;
        alert.onDialog = [&] {
            barAtTheEnd = QStringLiteral("%1 %2").arg(w->pbJoin->value()).arg(w->stJoinPer->text());
        };
        w->btnJoin->click();
        if (refused) {
            QCOMPARE(recorder.log.size(), 1);
            QVERIFY2(recorder.log.first().startsWith(
                         QStringLiteral("notify: ") + RecoveryCases::RefusalStart(named)),
                qPrintable(recorder.log.first()));
            QCOMPARE(Names(m_dir->path()), before);
            return;
        }
        QVERIFY(ReadFile(source) == data);
        // The bar ends at 100 and "100%" however many passes the join needed.
        QCOMPARE(barAtTheEnd, QStringLiteral("100 100%")); // whatever passes the join made
        const QString alerted = alert.log.join(QLatin1Char('\n'));
        // The two endings exclude each other: a rebuild message when pieces were named, the
        // all-match sentence when none were.
        QCOMPARE(alerted.contains(QStringLiteral("rebuilt from the recovery pieces")), !named.isEmpty());
        QCOMPARE(alerted.contains(EngineTexts::AllPiecesMatch()), named.isEmpty());
        if (named.isEmpty()) {
            QCOMPARE(recorder.log, QStringList());
            return;
        }
        QVERIFY2(alerted.contains(EngineTexts::RebuiltIntoJoined(named) + QLatin1Char(' ')
                     + EngineTexts::JoinedFileMatches()),
            qPrintable(alerted));
        QStringList damaged, missing;
        // A named piece still on disk before the join was damaged; one absent from the names was
        // missing.
        for (const QString& name : named)
            (before.contains(name) ? damaged : missing) << name;
        QVERIFY2(alerted.contains(EngineTexts::JoinedFileMatches() + QLatin1Char(' ')
                     + EngineTexts::StillLostOnDisk(damaged, missing)),
            qPrintable(alerted));
        QCOMPARE(recorder.log.value(0), QStringLiteral("ask: ") + RunTexts::OfferWriteBack());
        const int k = int(PieceCount(length, pieceSize));
        if (!writeBack) {
            QCOMPARE(recorder.log.size(), 1);
            // Declined: the folder gains only the joined file, and the pieces stay as the damage
            // left them.
            QStringList after = before;
            after << QStringLiteral("set.bin");
            after.sort();
            QCOMPARE(Names(m_dir->path()), after);
            return;
        }
        QCOMPARE(recorder.log.size(), 2);
        QVERIFY2(recorder.log.at(1).startsWith(QStringLiteral("notify: ") + EngineTexts::Rebuilt(named)),
            qPrintable(recorder.log.at(1)));
        QVERIFY2(recorder.log.at(1).endsWith(RunTexts::SetWholeAgain()), qPrintable(recorder.log.at(1)));
        // Accepted: every piece now holds its own slice of the source again.
        for (int n = 1; n <= k; ++n)
            QVERIFY2(ReadFile(PieceFilePath(source, n)) == data.mid((n - 1) * pieceSize, pieceSize),
                qPrintable(PieceFilePath(source, n)));
    }

    // A set whose pieces are not of one size (cut by another tool, or cut short) is
    // asked about first; No ends the join without a word.
    void unevenSetIsAskedAbout_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("answer");
        const QString smaller
            = QStringLiteral("ask: Piece file x.bin.002 is smaller than the pieces before it. Join anyway?");
        // 10, 4, 10: the second piece is shorter than the first, so the join asks about it by
        // name.
        QTest::newRow("a middle piece cut short, yes") << QList<int> {10, 4, 10} << smaller << true;
        QTest::newRow("a middle piece cut short, no") << QList<int> {10, 4, 10} << smaller << false;
        QTest::newRow("a last piece larger")
            << QList<int> {10, 10, 12}
            << QStringLiteral("ask: Piece file x.bin.003 is larger than the pieces before it. Join anyway?")
            << false;
        // A last piece smaller than the rest is the normal end of a set, so no question is asked.
        QTest::newRow("an even set is not asked about") << QList<int> {10, 10, 3} << QString() << true;
    }

    void unevenSetIsAskedAbout()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(QString, question);
        QFETCH(bool, answer);
        QByteArray joined;
        for (int n = 1; n <= sizes.size(); ++n) {
            // Each piece uses its own seed, so pieces joined in the wrong order would not match.
            const QByteArray bytes = Pattern(sizes[n - 1], n);
            joined += bytes;
            QVERIFY2(WriteFile(SetFiles(At(QStringLiteral("x.bin"))).Piece(n), bytes),
                qPrintable(qt_error_string()));
        }
        RecordingMessages recorder;
        recorder.answers = {answer};
        RecordingAlert alert;
        w->edJoinFile->setText(At(QStringLiteral("x.bin.001")));
        w->btnJoin->click();
        QCOMPARE(recorder.log, question.isEmpty() ? QStringList() : QStringList {question});
        // After No, no joined file is written and no alert is given; the log holds only the
        // question.
        QCOMPARE(ReadFile(At(QStringLiteral("x.bin"))), answer ? joined : QByteArray());
        QCOMPARE(alert.log.isEmpty(), !answer);
    }

    // While a run goes, the title and the bar's tooltip show the percentage, the speed
    // and the time left, and the taskbar entry the progress; everything goes back at
    // the end. A run that ends while another window is active notifies the desktop too.
    void progressOutsideTheWindow()
    {
        // The sink installs itself when made and puts back the previous sink when it goes out of
        // scope, so it receives the desktop calls only during this test.
        struct Sink final : DesktopProgressSink {
            Sink() { previous = SetDesktopProgressSink(this); }
            ~Sink() override { SetDesktopProgressSink(previous); }
            void TaskbarProgress(double fraction, bool visible) override
            {
                // Each visible fraction is recorded with two decimals, and a hidden taskbar entry
                // as "cleared"; the hook then samples the title and tooltip at that moment.
                taskbar << (visible ? QString::number(fraction, 'f', 2) : QStringLiteral("cleared"));
                if (visible && onProgress)
                    onProgress();
            }
            void Notification(const QString& title, const QString& body) override
            {
                notes << title + QStringLiteral(": ") + body;
            }
            QStringList taskbar;
            QStringList notes;
            std::function<void()> onProgress;
            DesktopProgressSink* previous = nullptr;
        } sink;
        const QString source = At(QStringLiteral("disk.img"));
        QVERIFY2(WriteFile(source, Pattern(13 * MiB)), qPrintable(qt_error_string()));
        RecordingMessages recorder;
        RecordingAlert alert;
        QStringList titles;
        QStringList tooltips;
        sink.onProgress = [&] {
            titles << w->windowTitle();
            tooltips << w->pbSplit->toolTip();
        };
        // Another window is made active so the split ends while the main window is inactive, which
        // is when the desktop notification is expected.
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        w->cbOpen->setChecked(false);
        SetSplitFields(source, m_dir->path());
        SetSize(QStringLiteral("5"), 2);
        w->btnSplit->click();

        QVERIFY(!titles.isEmpty());
        // A title is the whole percentage, optionally the speed and the time left in minutes and
        // seconds, then an em dash and the program's name.
        static const QRegularExpression status(
            QStringLiteral("^\\d+%( \u00b7 [0-9.,]+ (Bytes|KB|MB|GB)/s \u00b7 \\d+:\\d\\d left)? \u2014 "
                           "Brackenhold Sundra$"));
        for (const QString& title : std::as_const(titles))
            QVERIFY2(status.match(title).hasMatch(), qPrintable(title));
        // The bar's tooltip is the title without the program's name.
        QCOMPARE(tooltips.last() + QStringLiteral(" \u2014 Brackenhold Sundra"), titles.last());
        QCOMPARE(sink.taskbar.last(), QStringLiteral("cleared"));
        // The last progress is 1.00, and then the taskbar entry is cleared.
        QCOMPARE(sink.taskbar.at(sink.taskbar.size() - 2), QStringLiteral("1.00"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Brackenhold Sundra"));
        QCOMPARE(w->pbSplit->toolTip(), QString());
        QCOMPARE(sink.notes,
            QStringList {QStringLiteral("Brackenhold Sundra: Sundra has finished splitting the file.")});

        // With the window active, the dialog alone says it.
        sink.notes.clear();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Removing the first piece still leaves the second and third, so the split asks about old
        // pieces and the queued Yes answers it.
        QVERIFY(QFile::remove(source + QStringLiteral(".001")));
        recorder.answers = {true};
        SetSize(QStringLiteral("5"), 2);
        w->btnSplit->click();
        QCOMPARE(sink.notes, QStringList());
    }

    // A locked window greys its path fields too, whatever colour their check gave
    // them; and a message shown while no window of the program is active belongs to the
    // main window.
    void lockedFieldsGreyAndMessagesBelong()
    {
        w->edSplitFile->setText(At(QStringLiteral("none")));
        // The red is read from the active text colour the check gave the missing path.
        const QColor red = w->edSplitFile->palette().color(QPalette::Active, QPalette::Text);
        w->DisableControls(true);
        QVERIFY(!w->edSplitFile->isEnabled());
        // Locked, the field shows the application's ordinary disabled text colour rather than the
        // check's red.
        QCOMPARE(w->edSplitFile->palette().color(QPalette::Disabled, QPalette::Text),
            QApplication::palette().color(QPalette::Disabled, QPalette::Text));
        QVERIFY(w->edSplitFile->palette().color(QPalette::Disabled, QPalette::Text) != red);
        w->DisableControls(false);

        // With no window of the program active, messages are given the main window as parent.
        QApplication::setActiveWindow(nullptr);
        QVERIFY(QApplication::activeWindow() == nullptr);
        QCOMPARE(MessageParent(), static_cast<QWidget*>(w));
    }

    // The piece limit is checked before the question about old pieces: a refused split
    // deletes nothing.
    void pieceLimitBeforeTheQuestion()
    {
        const QString source = At(QStringLiteral("data.bin"));
        QVERIFY2(WriteFile(source, Pattern(2000)), qPrintable(qt_error_string()));
        // An old first piece and a queued Yes: were the question asked first, the old piece would
        // already be gone.
        QVERIFY2(WriteFile(PieceFilePath(source, 1), "old"), qPrintable(qt_error_string()));
        RecordingMessages recorder;
        recorder.answers = {true};
        w->cbSplitSame->setChecked(false);
        SetSplitFields(source, m_dir->path());
        // 2000 bytes in 2-byte pieces would be 1000 pieces.
        SetSize(QStringLiteral("2"), 0);
        w->btnSplit->click();
        QCOMPARE(recorder.log,
            QStringList {QStringLiteral("notify: Pieces exceed 999, they must not. Try again.")});
        QCOMPARE(ReadFile(PieceFilePath(source, 1)), QByteArray("old"));
    }

    // After a stopped run the same window runs again, to the end.
    void secondRunAfterStop()
    {
        const QString source = At(QStringLiteral("disk.img"));
        const QByteArray data = Pattern(13 * MiB);
        QVERIFY2(WriteFile(source, data), qPrintable(qt_error_string()));
        RecordingMessages recorder;
        RecordingAlert alert;
        w->cbOpen->setChecked(false);
        SetSplitFields(source, m_dir->path());
        SetSize(QStringLiteral("5"), 2);
        StopAtFirstProgress(w, w->btnSplitStop);
        w->btnSplit->click();
        // The stopped split leaves only the source in the folder.
        QCOMPARE(Names(m_dir->path()), QStringList {QStringLiteral("disk.img")});
        QVERIFY(alert.log.isEmpty());

        // The size is set again before the second run, which then completes and gives its alert.
        SetSize(QStringLiteral("5"), 2);
        w->btnSplit->click();
        QVERIFY(!alert.log.isEmpty());
        QCOMPARE(ReadFile(PieceFilePath(source, 1)) + ReadFile(PieceFilePath(source, 2))
                + ReadFile(PieceFilePath(source, 3)),
            data);
        QCOMPARE(recorder.log, QStringList());
    }

    void joinDeletesPiecesWhenAsked_data()
    {
        QTest::addColumn<bool>("toTrash");
        QTest::newRow("permanently") << false;
        QTest::newRow("to the Trash") << true;
    }

    void joinDeletesPiecesWhenAsked()
    {
        QFETCH(bool, toTrash);
        QVERIFY2(WriteFile(At(QStringLiteral("x.bin.001")), "ab"), qPrintable(qt_error_string()));
        QVERIFY2(WriteFile(At(QStringLiteral("x.bin.002")), "cd"), qPrintable(qt_error_string()));
        RecordingMessages recorder;
        RecordingAlert alert;
        w->cbDeletePieces->setChecked(true);
        w->cbTrash->setChecked(toTrash);
        w->edJoinFile->setText(At(QStringLiteral("x.bin.001")));
        w->btnJoin->click();
        QCOMPARE(recorder.log, QStringList());
        QCOMPARE(ReadFile(At(QStringLiteral("x.bin"))), QByteArray("abcd"));
        QVERIFY(!QFileInfo::exists(At(QStringLiteral("x.bin.001"))));
        QVERIFY(!QFileInfo::exists(At(QStringLiteral("x.bin.002"))));
        // The trash is looked for in the desktop trash folder under the user's data location,
        // where files moved to it land.
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Trash/files");
        QCOMPARE(QFileInfo::exists(trash + QStringLiteral("/x.bin.001")), toTrash);
    }

    void disableControlsKeepsVisibilityAndTrashRule()
    {
        w->cbDeletePieces->setChecked(false);
        // The trash option is checked while delete is off, to show that locking and unlocking keep
        // its checked state.
        w->cbTrash->setChecked(true);
        w->DisableControls(true);
        for (QWidget* control : w->centralWidget()->findChildren<QWidget*>()) {
            if (control->parentWidget() == w->centralWidget())
                QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        }
        QVERIFY(w->pbSplit->isHidden());
        w->DisableControls(false);
        QVERIFY(!w->cbTrash->isEnabled());
        QVERIFY(w->cbTrash->isChecked());
        // Unlocking also re-enables the static buffer label and the separator, not only the
        // inputs, while hidden controls stay hidden.
        QVERIFY(w->btnSplit->isEnabled() && w->stMB->isEnabled() && w->Separator1->isEnabled());
        QVERIFY(w->pbSplit->isHidden() && w->btnJoinStop->isHidden());
        // Checking delete enables the trash option again, still checked.
        w->cbDeletePieces->click();
        QVERIFY(w->cbTrash->isEnabled());
        QVERIFY(w->cbTrash->isChecked());
    }

    void sizeLineAndLivePieceCount()
    {
        const QString file = At(QStringLiteral("five.bin"));
        // 5,000,000 bytes, chosen through the file chooser so the size line shows.
        QVERIFY2(WriteFile(file, QByteArray(5000000, 'x')), qPrintable(qt_error_string()));
        QueueChooserAnswer(file);
        w->btnSplitFile->click();
        QCOMPARE(w->edSplitFile->text(), file);
        QVERIFY(w->stSizeInfo->isVisible());
        // 5,000,000 / 1024 ≈ 4882.8, shown as 4,883 KB; / 1048576 ≈ 4.77, shown as 5 MB.
        QCOMPARE(w->stSizeInfo->text(), QStringLiteral("5,000,000 Bytes, 4,883 KB, 5 MB , 0 GB"));

        // Typing into the size field counts the pieces at every keystroke.
        RecordingMessages recorder;
        w->pmSize->setCurrentIndex(1); // KB: the file is 4,882 whole KB
        w->activateWindow();
        w->edSize->setFocus();
        QTest::keyClicks(w->edSize, QStringLiteral("1"));
        QVERIFY(w->stPieceInfo->isVisible());
        // One KB is 1024 bytes, so the file needs 4882 whole pieces and one part piece: 4883.
        QCOMPARE(w->stPieceInfo->text(), QStringLiteral("4883 pieces"));
        QTest::keyClicks(w->edSize, QStringLiteral("000"));
        // "1000" KB is 1,024,000 bytes, so 5,000,000 needs four whole pieces and a fifth part
        // piece.
        QCOMPARE(w->stPieceInfo->text(), QStringLiteral("5 pieces"));
        // "10000" KB is more than the file, so the live check shows the too-large message, empties
        // the field and hides the piece count.
        QTest::keyClicks(w->edSize, QStringLiteral("0"));
        QCOMPARE(recorder.log,
            QStringList {QStringLiteral(
                "notify: The split size cannot equal or exceed the size of the file being split")});
        QCOMPARE(w->edSize->text(), QString());
        QVERIFY(w->stPieceInfo->isHidden());

        // A letter first empties the field at once, without a message.
        QTest::keyClicks(w->edSize, QStringLiteral("x"));
        QCOMPARE(w->edSize->text(), QString());
        QCOMPARE(recorder.log.size(), 1);
    }

    void bufferLabelAndTitle()
    {
        QCOMPARE(w->windowTitle(), QStringLiteral("Brackenhold Sundra"));
        QCOMPARE(w->centralWidget()->size(), QSize(473, 482));
        w->sliderBuffer->setValue(128);
        QCOMPARE(w->stMB->text(), QStringLiteral("128 MB"));
        w->sliderBuffer->setValue(4);
        QCOMPARE(w->stMB->text(), QStringLiteral("4 MB"));
        w->activateWindow();
        w->sliderBuffer->setFocus();
        // One press of the right arrow takes the buffer from 4 to 8, and the label follows the
        // value.
        QTest::keyClick(w->sliderBuffer, Qt::Key_Right);
        QCOMPARE(w->sliderBuffer->value(), 8);
        QCOMPARE(w->stMB->text(), QStringLiteral("8 MB"));
        QCOMPARE(w->sliderBuffer->toolTip(),
            QStringLiteral("Higher values may result in faster split/join; the window answers and Stop works "
                           "at once whatever the value"));
    }
};

QTEST_MAIN(TestRuns)
#include "tst_runs.moc"
