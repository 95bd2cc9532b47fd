// The notify options window: loading, the enabling rule, OK / Cancel / Escape / Return,
// "Test", and the modal opening through ShowPrefsWindow.

#include "messages/alert.h"
#include "messages/prefs_window.h"
#include "settings/pref_keys.h"
#include "settings/prefs_file.h"
#include "support/prefs_files.h"
#include "support/recorders.h"
#include "support/theme_keys.h"
#include "widgets/pictures.h"
#include "widgets/scaled_font.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace PrefsTest;

namespace {

// Upper bound for the modal run in showPrefsWindowIsModal. The limit timer closes whatever modal
// window is still open after 10000 ms, so ShowPrefsWindow returns and the test fails on timedOut
// instead of hanging. The 20 ms worker timer gets hundreds of tries inside that time.
constexpr int kModalTimeLimitMs = 10000;

// The file WriteFirstRunDefaults writes, byte for byte, as tst_prefs_file's firstRunDefaults also
// checks. It has fourteen position, split and join keys and then the five notify keys. Alert,
// AlertDialog and AlertSound are ticked and AlertSpeak is not. Sound is Tink, which is row 13 of
// the 14-row pop-up.
const QByteArray kFirstRun("prefX=-1\nprefY=-1\nprefRemember=False\nprefSplitFile=\n"
                           "prefSplitFolder=\nprefSizeKind=0\nprefSplitSame=True\nprefJoinFile=\n"
                           "prefJoinFolder=\nprefJoinSame=True\nprefDeletePieces=False\n"
                           "prefTrash=True\nprefOpen=True\nprefBuffer=4\nAlert=True\n"
                           "AlertDialog=True\nAlertSpeak=False\nAlertSound=True\nSound=Tink\n");

// Turns a UTF-8 literal into a QString, so expected texts can hold any character.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The five controls whose enabled state follows cbAlert. cbAlert is left out because it stays
// enabled in every case, so one loop can check the whole rule.
QList<QWidget*> Dependents(const PrefsWindow& w)
{
    return {w.cbAlertDialog, w.cbAlertSpeak, w.cbAlertSound, w.pmAlertSound, w.btnPlay};
}

// A window shown as the user sees it (not modal, so the test can work it directly).
std::unique_ptr<PrefsWindow> OpenWindow()
{
    // The unique_ptr owns the window, so it is destroyed when the test function ends; cleanup then
    // waits for that.
    auto window = std::make_unique<PrefsWindow>();
    // A PrefsWindow is already modal when built (layout checks this on an unopened one). Dropping
    // modality lets the test send it synthetic input and open a second window beside it, as
    // okWritesFiveKeys does.
    window->setWindowModality(Qt::NonModal);
    window->show();
    return window;
}

} // namespace

// Qt Test runs init before each private slot and cleanup after it. Each _data slot supplies the
// rows for the slot of the same name.
class TestPrefsWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layout();
    void loading_data();
    void loading();
    void masterSwitchEnables();
    void soundBoxGovernsNothing();
    void okWritesFiveKeys_data();
    void okWritesFiveKeys();
    void closingWritesNothing_data();
    void closingWritesNothing();
    void returnDoesNothing_data();
    void returnDoesNothing();
    void testPlaysSelectedSound_data();
    void testPlaysSelectedSound();
    void showPrefsWindowIsModal_data();
    void showPrefsWindowIsModal();
};

void TestPrefsWindow::init()
{
    // Every test starts with no preferences folder, so the window can only read what the test
    // itself writes.
    QVERIFY(RemovePrefsFolder());
}

// A window left open by one test fails here, rather than leaking into the next test's
// topLevelWidgets.
void TestPrefsWindow::cleanup()
{
    // Every window this test made is gone.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::topLevelWidgets().isEmpty(), 2000);
}

// Equal size, minimum and maximum (458 by 177) make the window fixed in size. Each control is
// checked by object name and exact geometry, then texts, fonts, the picture, the 14 sound rows and
// the default-button flags.
void TestPrefsWindow::layout()
{
    WriteFirstRunDefaults();
    auto w = OpenWindow();

    QCOMPARE(w->windowTitle(), S("Preferences"));
    QCOMPARE(w->size(), QSize(458, 177));
    QCOMPARE(w->minimumSize(), QSize(458, 177));
    QCOMPARE(w->maximumSize(), QSize(458, 177));
    QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
    {
        // Freshly constructed and never shown, the window is already modal; OpenWindow undoes
        // exactly this.
        const PrefsWindow unopened;
        QVERIFY(unopened.isModal());
    }

    // Ties each member pointer to its expected object name, so one loop proves both the name and
    // the geometry.
    const struct {
        QWidget* widget;
        const char* name;
        QRect geometry;
    } controls[] = {
        {w->cbAlert, "cbAlert", {20, 14, 358, 20}},
        {w->cbAlertDialog, "cbAlertDialog", {48, 37, 181, 20}},
        {w->cbAlertSpeak, "cbAlertSpeak", {48, 61, 193, 20}},
        {w->cbAlertSound, "cbAlertSound", {48, 85, 104, 20}},
        {w->pmAlertSound, "pmAlertSound", {156, 85, 157, 20}},
        {w->btnPlay, "btnPlay", {322, 85, 48, 20}},
        {w->Canvas1, "Canvas1", {390, 14, 48, 48}},
        {w->btnOK, "btnOK", {266, 137, 80, 20}},
        {w->btnCancel, "btnCancel", {358, 137, 80, 20}},
    };
    for (const auto& c : controls) {
        // findChild must return the very member, which proves the control carries that objectName.
        QCOMPARE(w->findChild<QWidget*>(QLatin1String(c.name)), c.widget);
        QCOMPARE(c.widget->geometry(), c.geometry);
    }
    QCOMPARE(w->cbAlert->text(), S("Inform me when split/join has completed"));
    QCOMPARE(w->cbAlertDialog->text(), S("Show a message dialog"));
    QCOMPARE(w->cbAlertSpeak->text(), S("Speak a message out"));
    QCOMPARE(w->cbAlertSound->text(), S("Play a sound"));
    QCOMPARE(w->btnPlay->text(), S("Test"));
    QCOMPARE(w->btnOK->text(), S("OK"));
    QCOMPARE(w->btnCancel->text(), S("Cancel"));
    QVERIFY(w->cbAlert->font().bold());
    QCOMPARE(w->btnPlay->font().pointSizeF(), ScaledPointSize(11));
    // Equal cacheKeys mean the label shares the pixmap data returned by close_48(), not just
    // pixels that look alike.
    QCOMPARE(w->Canvas1->pixmap().cacheKey(), close_48().cacheKey());

    QStringList rows;
    // The rows are collected in display order, so the comparison also checks their order.
    for (int i = 0; i < w->pmAlertSound->count(); ++i)
        rows << w->pmAlertSound->itemText(i);
    QCOMPARE(rows,
        (QStringList {S("Basso"), S("Blow"), S("Bottle"), S("Frog"), S("Funk"), S("Glass"), S("Hero"),
            S("Morse"), S("Ping"), S("Pop"), S("Purr"), S("Sosumi"), S("Submarine"), S("Tink")}));

    // No button is default or autoDefault. returnDoesNothing relies on this: Return or Enter alone
    // must press nothing.
    for (QPushButton* button : {w->btnPlay, w->btnOK, w->btnCancel}) {
        QVERIFY(!button->autoDefault());
        QVERIFY(!button->isDefault());
    }
}

void TestPrefsWindow::loading_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<QList<bool>>("ticks"); // cbAlert, cbAlertDialog, cbAlertSpeak, cbAlertSound
    QTest::addColumn<int>("row"); // -1: no row selected
    QTest::addColumn<bool>("enabled"); // the five dependent controls

    // The first-run file loads Tink as row 13 and enables all five dependents.
    QTest::newRow("first-run values") << kFirstRun << QList<bool> {true, true, false, true} << 13 << true;
    // With Alert False the other ticks still load as stored, but the dependents are disabled. Pop
    // is row 9.
    QTest::newRow("Alert False disables, ticks kept")
        << QByteArray("Alert=False\nAlertDialog=True\nAlertSpeak=True\nAlertSound=True\nSound=Pop\n")
        << QList<bool> {false, true, true, true} << 9 << false;
    // Only "true" counts, in any letter case, so "1" and "yes" leave their boxes unticked. The
    // sound name is matched without case: "glass" selects Glass at row 5.
    QTest::newRow("letter case of True and of the sound")
        << QByteArray("Alert=TRUE\nAlertDialog=true\nAlertSpeak=1\nAlertSound=yes\nSound=glass\n")
        << QList<bool> {true, true, false, false} << 5 << true;
    // Gong is not in the list, so no row is selected (-1). The dependents stay enabled because
    // Alert is True.
    QTest::newRow("unknown sound selects no row")
        << QByteArray("Alert=True\nSound=Gong\n") << QList<bool> {true, false, false, false} << -1 << true;
    // An empty Sound value falls back to Tink, row 13.
    QTest::newRow("empty sound is Tink")
        << QByteArray("Alert=True\nSound=\n") << QList<bool> {true, false, false, false} << 13 << true;
    // An empty file and a missing file load the same way: nothing ticked, Tink selected,
    // dependents disabled. Only the null QByteArray in the next row means no file at all.
    QTest::newRow("empty file") << QByteArray("") << QList<bool> {false, false, false, false} << 13 << false;
    QTest::newRow("no file") << QByteArray() << QList<bool> {false, false, false, false} << 13 << false;
}

void TestPrefsWindow::loading()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<bool>, ticks);
    QFETCH(int, row);
    QFETCH(bool, enabled);

    // The file is written only for a non-null row, so the "no file" case really has no file.
    if (!file.isNull())
        QVERIFY(WritePrefsFile(file));
    auto w = OpenWindow();
    QCOMPARE(w->cbAlert->isChecked(), ticks.at(0));
    QCOMPARE(w->cbAlertDialog->isChecked(), ticks.at(1));
    QCOMPARE(w->cbAlertSpeak->isChecked(), ticks.at(2));
    QCOMPARE(w->cbAlertSound->isChecked(), ticks.at(3));
    QCOMPARE(w->pmAlertSound->count(), 14);
    QCOMPARE(w->pmAlertSound->currentIndex(), row);
    QVERIFY(w->cbAlert->isEnabled());
    for (QWidget* control : Dependents(*w))
        QCOMPARE(control->isEnabled(), enabled);
    // Loading writes nothing.
    QCOMPARE(QFileInfo::exists(PrefsPath()), !file.isNull());
    // The bytes must be unchanged. For the no-file case the expected array is null, which
    // QByteArray compares as equal to an empty result.
    QCOMPARE(ReadPrefsFile(), file);
}

// Unticking cbAlert disables all five dependents and ticking it again enables them. Neither click
// changes the three ticks or the selected sound.
void TestPrefsWindow::masterSwitchEnables()
{
    WriteFirstRunDefaults();
    auto w = OpenWindow();
    // The ticks are saved before the two clicks, so the comparison afterwards proves the master
    // switch leaves them alone.
    const QList<bool> ticks {
        w->cbAlertDialog->isChecked(), w->cbAlertSpeak->isChecked(), w->cbAlertSound->isChecked()};

    QTest::mouseClick(w->cbAlert, Qt::LeftButton);
    QVERIFY(!w->cbAlert->isChecked());
    for (QWidget* control : Dependents(*w))
        QVERIFY(!control->isEnabled());

    QTest::mouseClick(w->cbAlert, Qt::LeftButton);
    QVERIFY(w->cbAlert->isChecked());
    for (QWidget* control : Dependents(*w))
        QVERIFY(control->isEnabled());
    QCOMPARE((QList<bool> {
                 w->cbAlertDialog->isChecked(), w->cbAlertSpeak->isChecked(), w->cbAlertSound->isChecked()}),
        ticks);
    QCOMPARE(w->pmAlertSound->currentText(), S("Tink"));
}

// The enabling rule hangs on cbAlert alone: unticking "Play a sound" leaves the pop-up and Test
// enabled.
void TestPrefsWindow::soundBoxGovernsNothing()
{
    WriteFirstRunDefaults();
    auto w = OpenWindow();
    QTest::mouseClick(w->cbAlertSound, Qt::LeftButton);
    QVERIFY(!w->cbAlertSound->isChecked());
    QVERIFY(w->pmAlertSound->isEnabled());
    QVERIFY(w->btnPlay->isEnabled());
}

// OK writes exactly the five notify keys and leaves every other line as it was.
void TestPrefsWindow::okWritesFiveKeys_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("clicks"); // controls clicked before OK
    QTest::addColumn<int>("row"); // row to select before OK; -2 keeps the loaded one
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("first-run values unchanged") << kFirstRun << QStringList {} << -2 << kFirstRun;
    // Keys missing from the file are appended after the existing lines, in the fixed order Alert,
    // AlertDialog, AlertSpeak, AlertSound, Sound. They carry the values loaded for an absent key:
    // False, and Tink for the sound.
    QTest::newRow("missing keys appended in order")
        << QByteArray("prefX=5\n") << QStringList {} << -2
        << QByteArray("prefX=5\nAlert=False\nAlertDialog=False\nAlertSpeak=False\n"
                      "AlertSound=False\nSound=Tink\n");
    // Keys already in the file are rewritten in place with normalised values: "pop" becomes "Pop"
    // and "TRUE" becomes "True". Only the absent AlertDialog and AlertSpeak are appended.
    QTest::newRow("keys in another order keep their lines")
        << QByteArray("Sound=pop\nAlertSound=True\nprefX=1\nAlert=TRUE\n") << QStringList {} << -2
        << QByteArray("Sound=Pop\nAlertSound=True\nprefX=1\nAlert=True\n"
                      "AlertDialog=False\nAlertSpeak=False\n");
    // cbAlert is clicked last because unticking it disables the other boxes, and a mouse click on
    // a disabled box does nothing. Row 5 selects Glass. The values of the now disabled boxes are
    // still saved.
    QTest::newRow("changes saved, disabled ticks too")
        << kFirstRun << QStringList {S("cbAlertSpeak"), S("cbAlertDialog"), S("cbAlert")} << 5
        << QByteArray(kFirstRun)
               .replace("Alert=True", "Alert=False")
               .replace("AlertDialog=True", "AlertDialog=False")
               .replace("AlertSpeak=False", "AlertSpeak=True")
               .replace("Sound=Tink", "Sound=Glass");
    // Gong selects no row, so OK stores an empty Sound value rather than any name.
    QTest::newRow("no row stores empty Sound")
        << QByteArray("Alert=True\nSound=Gong\n") << QStringList {} << -2
        << QByteArray("Alert=True\nSound=\nAlertDialog=False\nAlertSpeak=False\nAlertSound=False\n");
}

void TestPrefsWindow::okWritesFiveKeys()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, clicks);
    QFETCH(int, row);
    QFETCH(QByteArray, expected);

    QVERIFY(WritePrefsFile(file));
    auto w = OpenWindow();
    // The row is set before the clicks, while the pop-up is still enabled.
    if (row != -2)
        w->pmAlertSound->setCurrentIndex(row);
    for (const QString& name : clicks)
        QTest::mouseClick(w->findChild<QCheckBox*>(name), Qt::LeftButton);
    QTest::mouseClick(w->btnOK, Qt::LeftButton);

    // OK hides the dialog and finishes it as Accepted.
    QVERIFY(!w->isVisible());
    QCOMPARE(w->result(), int(QDialog::Accepted));
    QCOMPARE(ReadPrefsFile(), expected);

    // The next opening shows what was saved ("Tink" for an empty Sound).
    auto again = OpenWindow();
    // The first window is still alive in its unique_ptr, so its final state can be compared with
    // what the new window loaded from the saved file.
    QCOMPARE(again->cbAlert->isChecked(), w->cbAlert->isChecked());
    QCOMPARE(again->cbAlertSpeak->isChecked(), w->cbAlertSpeak->isChecked());
    QCOMPARE(again->pmAlertSound->currentText(),
        w->pmAlertSound->currentIndex() < 0 ? S("Tink") : w->pmAlertSound->currentText());
}

// Four ways to close the window; none may write anything.
void TestPrefsWindow::closingWritesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << S("cancel");
    QTest::newRow("Escape") << S("escape");
    QTest::newRow("Escape in the pop-up") << S("escape in pop-up");
    QTest::newRow("close box") << S("close");
}

void TestPrefsWindow::closingWritesNothing()
{
    QFETCH(QString, how);
    WriteFirstRunDefaults();
    auto w = OpenWindow();
    // Changes are made first (AlertSpeak ticked, Alert unticked, row 0) so that any write would
    // show in the file.
    QTest::mouseClick(w->cbAlertSpeak, Qt::LeftButton);
    QTest::mouseClick(w->cbAlert, Qt::LeftButton);
    w->pmAlertSound->setCurrentIndex(0);

    if (how == S("cancel")) {
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    } else if (how.startsWith(S("escape"))) {
        QWidget* target = w.get();
        if (how == S("escape in pop-up")) {
            // With cbAlert unticked the pop-up is disabled, so the box is ticked again before the
            // pop-up takes focus.
            QTest::mouseClick(w->cbAlert, Qt::LeftButton); // enable the pop-up again
            w->pmAlertSound->setFocus();
            target = w->pmAlertSound;
        }
        // The key's character code is 27, and the window reports it handled.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
        // sendEvent delivers straight to the target, so the press must be handled whether it
        // reaches the window or the focused pop-up.
        QApplication::sendEvent(target, &press);
        QVERIFY(press.isAccepted());
    } else {
        // close() returns true only if the window accepted the close event.
        QVERIFY(w->close());
    }

    QVERIFY(!w->isVisible());
    // All four ways end the dialog as Rejected, and the file keeps the first-run bytes.
    QCOMPARE(w->result(), int(QDialog::Rejected));
    QCOMPARE(ReadPrefsFile(), kFirstRun);
}

// Return and Enter on each kind of focused control. None may tick a box, close the window, play a
// sound or write.
void TestPrefsWindow::returnDoesNothing_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::newRow("Return on OK") << S("btnOK") << int(Qt::Key_Return);
    QTest::newRow("Enter on OK") << S("btnOK") << int(Qt::Key_Enter);
    QTest::newRow("Return on Cancel") << S("btnCancel") << int(Qt::Key_Return);
    QTest::newRow("Return on Test") << S("btnPlay") << int(Qt::Key_Return);
    QTest::newRow("Return on a box") << S("cbAlertSpeak") << int(Qt::Key_Return);
    QTest::newRow("Return on the first box") << S("cbAlert") << int(Qt::Key_Return);
    QTest::newRow("Enter on the first box") << S("cbAlert") << int(Qt::Key_Enter);
    QTest::newRow("Return on the pop-up") << S("pmAlertSound") << int(Qt::Key_Return);
}

void TestPrefsWindow::returnDoesNothing()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    // While alive it collects alert output in log, as the probe in testPlaysSelectedSound shows;
    // an empty log at the end proves Test was not pressed.
    RecordingAlert output;

    QVERIFY(WritePrefsFile("Alert=True\n"));
    auto w = OpenWindow();
    QWidget* target = w->findChild<QWidget*>(focus);
    QVERIFY(target);
    // Whatever the platform theme: here one that presses the focused control.
    ThemePressesFocusedButton theme;
    target->installEventFilter(&theme);
    // Focus only lands once the window is active, so the test waits for that before setFocus.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    target->setFocus();
    // Every checkbox's tick is recorded before the key press, so a tick toggled by Return is
    // caught by name.
    const QList<QCheckBox*> boxes = w->findChildren<QCheckBox*>();
    QList<bool> ticks;
    for (const QCheckBox* box : boxes)
        ticks << box->isChecked();
    QTest::keyClick(target, Qt::Key(key));

    for (qsizetype i = 0; i < boxes.size(); ++i)
        QVERIFY2(boxes.at(i)->isChecked() == ticks.at(i), qPrintable(boxes.at(i)->objectName()));
    QVERIFY(w->isVisible());
    // A result of 0 rules out Accepted, and the visibility check shows the window was not closed
    // either.
    QCOMPARE(w->result(), 0);
    QCOMPARE(ReadPrefsFile(), QByteArray("Alert=True\n"));
    QVERIFY(output.log.isEmpty());
    w->reject();
}

void TestPrefsWindow::testPlaysSelectedSound_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("row"); // -2 keeps the loaded selection
    QTest::addColumn<QString>("played");

    // "Play a sound" unticked: "Test" still plays.
    QTest::newRow("Glass chosen") << QByteArray("Alert=True\nAlertSound=False\n") << 5 << S("Glass");
    // The stored "submarine" is matched without case and played under its list name.
    QTest::newRow("loaded sound") << QByteArray("Alert=True\nSound=submarine\n") << -2 << S("Submarine");
    // With no row selected, Test plays an empty name.
    QTest::newRow("no row: empty name") << QByteArray("Alert=True\nSound=Gong\n") << -2 << QString();
}

void TestPrefsWindow::testPlaysSelectedSound()
{
    QFETCH(QByteArray, file);
    QFETCH(int, row);
    QFETCH(QString, played);
    RecordingAlert output;
    // PlaySound must hand the sound to the installed alert output: a sound that went
    // around it would be played for real and go unchecked here.
    PlaySound(S("probe"), 1);
    QCOMPARE(output.log, QStringList {S("sound: probe 1")});
    output.log.clear();

    QVERIFY(WritePrefsFile(file));
    auto w = OpenWindow();
    if (row != -2)
        w->pmAlertSound->setCurrentIndex(row);
    QTest::mouseClick(w->btnPlay, Qt::LeftButton);

    // Test plays exactly one sound, with 100 as the second argument. It plays even when "Play a
    // sound" is unticked.
    QCOMPARE(output.log, QStringList {S("sound: ") + played + S(" 100")});
    QVERIFY(w->isVisible());
    // Test neither closes the window nor writes the file.
    QCOMPARE(ReadPrefsFile(), file);
    w->reject();
}

// ShowPrefsWindow opens the window modally, centred on the main screen, and destroys
// it when it closes. A timer works the window; a second one ends a hung run.
void TestPrefsWindow::showPrefsWindowIsModal_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("expected");
    // Each run ticks AlertSpeak before closing, so only OK leaves that one line changed.
    QTest::newRow("OK") << S("ok") << QByteArray(kFirstRun).replace("AlertSpeak=False", "AlertSpeak=True");
    QTest::newRow("Cancel") << S("cancel") << kFirstRun;
    QTest::newRow("Escape") << S("escape") << kFirstRun;
}

// ShowPrefsWindow blocks until the window closes, so everything happens from timers inside its
// event loop. The timers record into locals that are checked after it returns.
void TestPrefsWindow::showPrefsWindowIsModal()
{
    QFETCH(QString, how);
    QFETCH(QByteArray, expected);
    WriteFirstRunDefaults();

    bool seen = false;
    bool timedOut = false;
    QSize size;
    QPoint position; // the window's frame
    bool modal = false;
    // A QPointer becomes null when its object is deleted, which proves the window is destroyed on
    // close.
    QPointer<PrefsWindow> opened;

    QTimer worker;
    worker.setInterval(20);
    QObject::connect(&worker, &QTimer::timeout, &worker, [&] {
        // The worker polls every 20 ms until a visible PrefsWindow is the active modal widget. It
        // then stops itself, so it works the window only once.
        auto* w = qobject_cast<PrefsWindow*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible())
            return;
        worker.stop();
        seen = true;
        opened = w;
        size = w->size();
        // pos() is the frame's top-left corner, which is what the centring check compares.
        position = w->pos();
        modal = w->isModal() && w->windowModality() == Qt::ApplicationModal;
        QTest::mouseClick(w->cbAlertSpeak, Qt::LeftButton);
        if (how == S("ok"))
            QTest::mouseClick(w->btnOK, Qt::LeftButton);
        else if (how == S("cancel"))
            QTest::mouseClick(w->btnCancel, Qt::LeftButton);
        else
            QTest::keyClick(w, Qt::Key_Escape);
    });
    QTimer limit;
    limit.setSingleShot(true);
    // This is the safety net: closing the modal window ends ShowPrefsWindow's loop, and timedOut
    // makes the test fail.
    QObject::connect(&limit, &QTimer::timeout, &limit, [&] {
        timedOut = true;
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    worker.start();
    limit.start(kModalTimeLimitMs);

    PrefsWindow::ShowPrefsWindow(nullptr);
    limit.stop();
    worker.stop();

    QVERIFY(!timedOut);
    QVERIFY(seen);
    QVERIFY(modal);
    QVERIFY(opened.isNull()); // destroyed when closed
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(size, QSize(458, 177));
    // The window is centred with integer division. For example, an available area at 0,0 of 1920
    // by 1040 gives (1920 - 458) / 2 = 731 and (1040 - 177) / 2 = 431.
    QCOMPARE(position, QPoint(area.x() + (area.width() - 458) / 2, area.y() + (area.height() - 177) / 2));
    QCOMPARE(ReadPrefsFile(), expected);
}

// QTEST_MAIN makes a full QApplication, which the widgets need.
QTEST_MAIN(TestPrefsWindow)
#include "tst_prefs_window.moc"
