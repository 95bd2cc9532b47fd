// The About window and the version text.

#include "support/desktop_fakes.h"
#include "support/theme_keys.h"

#include "desktop/about_window.h"
#include "desktop/maker.h"
#include "text/version.h"
#include "widgets/pictures.h"
#include "widgets/scaled_font.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

// Each test opens the About window over a shown parent through ShowAboutWindow, and cleanup checks
// that closing it really destroyed it before the next test starts.
class TestAboutWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void FormatVersion_table_data();
    void FormatVersion_table();
    void GetVersionStr_isBuildVersion();
    void maker_texts();

    void window_frame();
    void controls_geometry_data();
    void controls_geometry();
    void controls_texts();
    void controls_styles();
    void links_helpTags();
    void okButton_isNeitherDefaultNorCancel();
    void returnAndEscape_leaveItOpen_data();
    void returnAndEscape_leaveItOpen();
    void okButton_closesAndDestroys();
    void closeBox_closesAndDestroys();
    void secondShow_reusesWindow();
    void reopenAfterClose_makesFreshWindow();
    void withoutParent_isApplicationModal();
    void emailClick_opensMailto();
    void websiteClick_opensWebsite();
    void rightClick_opensNothing();
    void linkCursor_followsMouse();
    void keyboard_tabToLinkAndReturn_data();
    void keyboard_tabToLinkAndReturn();
    void accessibleNames();

private:
    // The widget named "MainWindow" that the window opens over; it is reset in cleanup only after
    // the window is gone.
    std::unique_ptr<QWidget> m_parent;
    // Its calls list holds one "open <address>" string per launch, and the link and key tests
    // compare against it; an empty list means nothing was opened.
    std::unique_ptr<FakeLauncher> m_launcher;
    // Its log is checked to be empty after a successful launch, so no message was written.
    std::unique_ptr<MessageLog> m_log;
    // A QPointer, so it becomes null once the window deletes itself on close; the tests read that
    // null as proof of destruction.
    QPointer<AboutWindow> m_window;
};

void TestAboutWindow::init()
{
    // The parent is named, sized and shown so the window has a visible window to be modal over.
    m_parent = std::make_unique<QWidget>();
    m_parent->setObjectName(QStringLiteral("MainWindow"));
    m_parent->resize(600, 500);
    m_parent->show();
    m_launcher = std::make_unique<FakeLauncher>();
    m_log = std::make_unique<MessageLog>();
}

void TestAboutWindow::cleanup()
{
    // With WA_DeleteOnClose, closing only posts the deletion; the widget still exists until the
    // posted events run.
    if (m_window)
        m_window->close();
    // Runs the pending deferred deletions now, so the QPointer is already cleared by the next
    // check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A window still alive here would be left over as a top-level widget for the next test.
    QVERIFY(!m_window);
    m_parent.reset();
    m_log.reset();
    m_launcher.reset();
    // Waits up to five seconds for every top-level widget to be gone, so each test starts with
    // none.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::topLevelWidgets().isEmpty(), 5000);
}

void TestAboutWindow::FormatVersion_table_data()
{
    // The minor number is padded to at least two digits but never cut, and the major number is not
    // padded: (1, 5) gives "1.05", (1, 100) gives "1.100", (10, 1) gives "10.01".
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("text");

    QTest::newRow("1.05") << 1 << 5 << "1.05";
    QTest::newRow("1.10") << 1 << 10 << "1.10";
    QTest::newRow("2.12") << 2 << 12 << "2.12";
    QTest::newRow("1.00") << 1 << 0 << "1.00";
    QTest::newRow("1.100") << 1 << 100 << "1.100";
    QTest::newRow("10.01") << 10 << 1 << "10.01";
    QTest::newRow("0.99") << 0 << 99 << "0.99";
}

void TestAboutWindow::FormatVersion_table()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, text);

    // Digits are never localised.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    // Under this locale, locale-aware number formatting would produce non-ASCII digits; the result
    // must still be plain ASCII.
    const QString result = FormatVersion(major, minor);
    // The default is restored before QCOMPARE, because a failing QCOMPARE returns at once and
    // would otherwise leave the locale set for later tests.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(result, text);
}

void TestAboutWindow::GetVersionStr_isBuildVersion()
{
    // The shown version is built from the version macros through the same formatter, not kept as a
    // separate string.
    QCOMPARE(GetVersionStr(), FormatVersion(SUNDRA_VERSION_MAJOR, SUNDRA_VERSION_MINOR));
    QVERIFY(GetVersionStr().contains(QLatin1Char('.')));
}

void TestAboutWindow::maker_texts()
{
    // These are the exact texts the window shows; controls_texts and the link tests expect the
    // same strings.
    QCOMPARE(ProgramName(), QStringLiteral("Brackenhold Sundra"));
    QCOMPARE(MakerWebsite(), QStringLiteral("https://brackenhold.com/sundra"));
    QCOMPARE(MakerEmail(), QStringLiteral("sundra@brackenhold.com"));
    QCOMPARE(MakerCopyright(), QStringLiteral("Copyright \u00a9 2026 Brackenhold. All rights reserved."));
}

void TestAboutWindow::window_frame()
{
    m_window = ShowAboutWindow(m_parent.get());
    QVERIFY(m_window);
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("About"));
    // Size, minimum and maximum are all equal, so the window is fixed at 401 by 228 and cannot be
    // resized.
    QCOMPARE(m_window->size(), QSize(401, 228));
    QCOMPARE(m_window->minimumSize(), QSize(401, 228));
    QCOMPARE(m_window->maximumSize(), QSize(401, 228));
    QCOMPARE(m_window->parentWidget(), m_parent.get());
    // With a parent, only that window is blocked; withoutParent_isApplicationModal covers the
    // null-parent case.
    QCOMPARE(m_window->windowModality(), Qt::WindowModal);
    QVERIFY(m_window->isModal());
    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // This attribute is what makes a close destroy the window, which the close tests check after
    // flushing deferred deletes.
    QVERIFY(m_window->testAttribute(Qt::WA_DeleteOnClose));
}

void TestAboutWindow::controls_geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");

    // Geometries are relative to the window, and each control is found by its object name, so
    // renaming a control fails its row.
    QTest::newRow("stProgramName") << "stProgramName" << QRect(20, 14, 295, 20);
    QTest::newRow("stVersion") << "stVersion" << QRect(20, 46, 295, 20);
    QTest::newRow("stCopyright") << "stCopyright" << QRect(20, 68, 361, 20);
    QTest::newRow("stEmail") << "stEmail" << QRect(20, 100, 191, 20);
    QTest::newRow("stURL") << "stURL" << QRect(20, 124, 271, 20);
    QTest::newRow("Canvas1") << "Canvas1" << QRect(333, 14, 48, 48);
    QTest::newRow("btnOk") << "btnOk" << QRect(160, 188, 80, 20);
}

void TestAboutWindow::controls_geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);

    m_window = ShowAboutWindow(m_parent.get());
    // findChild searches children recursively by object name and returns null when there is no
    // match.
    auto* control = m_window->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    // isVisible is true only if the control and all its ancestors are shown.
    QVERIFY(control->isVisible());
}

void TestAboutWindow::controls_texts()
{
    m_window = ShowAboutWindow(m_parent.get());
    QCOMPARE(m_window->stProgramName->text(), QStringLiteral("Brackenhold Sundra"));
    QCOMPARE(m_window->stVersion->text(), QStringLiteral("Version ") + GetVersionStr());
    QCOMPARE(m_window->stCopyright->text(), MakerCopyright());
    QCOMPARE(m_window->stEmail->text(), QStringLiteral("sundra@brackenhold.com"));
    QCOMPARE(m_window->stURL->text(), QStringLiteral("https://brackenhold.com/sundra"));
    QCOMPARE(m_window->btnOk->text(), QStringLiteral("OK"));
    // The icon is the program's picture (empty where the resources lack it).
    QCOMPARE(m_window->Canvas1->pixmap().cacheKey(), App48().cacheKey());
    // Names the main window and the tests find them by.
    QCOMPARE(m_window->stEmail->objectName(), QStringLiteral("stEmail"));
    QCOMPARE(m_window->Canvas1->objectName(), QStringLiteral("Canvas1"));
}

void TestAboutWindow::controls_styles()
{
    m_window = ShowAboutWindow(m_parent.get());
    // The links must be exactly pure blue, not a palette link colour.
    const QColor blue(0x00, 0x00, 0xff);
    const QColor black(Qt::black);

    QVERIFY(m_window->stProgramName->font().bold());
    QCOMPARE(m_window->stProgramName->font().pointSizeF(), ScaledPointSize(14));
    for (QLabel* label : {m_window->stVersion, m_window->stCopyright, m_window->stEmail, m_window->stURL}) {
        QCOMPARE(label->font().pointSizeF(), ScaledPointSize(12));
        QVERIFY(!label->font().bold());
    }
    for (QLabel* label : {m_window->stProgramName, m_window->stVersion, m_window->stCopyright}) {
        QVERIFY(!label->font().underline());
        QCOMPARE(label->palette().color(QPalette::WindowText), black);
    }
    // Both links are underlined blue plain text, so their text is never read as rich text;
    // clicking the label itself is what opens the address.
    for (QLabel* label : {m_window->stEmail, m_window->stURL}) {
        QVERIFY(label->font().underline());
        QCOMPARE(label->palette().color(QPalette::WindowText), blue);
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
}

void TestAboutWindow::links_helpTags()
{
    m_window = ShowAboutWindow(m_parent.get());
    // The tooltip texts are compared exactly, apostrophe included.
    QCOMPARE(
        m_window->stEmail->toolTip(), QStringLiteral("Open default email application to compose an email"));
    QCOMPARE(m_window->stURL->toolTip(),
        QStringLiteral("Open default web browser and go to applications' website"));
}

void TestAboutWindow::okButton_isNeitherDefaultNorCancel()
{
    m_window = ShowAboutWindow(m_parent.get());
    // With neither flag set, Return inside the window cannot press OK through the dialog's
    // default-button handling.
    QVERIFY(!m_window->btnOk->isDefault());
    QVERIFY(!m_window->btnOk->autoDefault());
}

void TestAboutWindow::returnAndEscape_leaveItOpen_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("onButton");

    // The first three rows send the key to the window itself, the last two to the focused OK
    // button.
    QTest::newRow("Return") << int(Qt::Key_Return) << false;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    QTest::newRow("Return on OK") << int(Qt::Key_Return) << true;
    QTest::newRow("Escape on OK") << int(Qt::Key_Escape) << true;
}

void TestAboutWindow::returnAndEscape_leaveItOpen()
{
    QFETCH(int, key);
    QFETCH(bool, onButton);

    m_window = ShowAboutWindow(m_parent.get());
    QWidget* target = m_window;
    if (onButton) {
        m_window->btnOk->setFocus();
        target = m_window->btnOk;
    }
    QTest::keyClick(target, Qt::Key(key));
    // Flushing deferred deletes first means a key that had closed the window would show up here as
    // a null pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_window);
    QVERIFY(m_window->isVisible());
    // The key opened no link either.
    QCOMPARE(m_launcher->calls, QStringList());
}

void TestAboutWindow::okButton_closesAndDestroys()
{
    m_window = ShowAboutWindow(m_parent.get());
    // A left click on OK must close the window, and the flush that follows must destroy it.
    QTest::mouseClick(m_window->btnOk, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_window);
}

void TestAboutWindow::closeBox_closesAndDestroys()
{
    m_window = ShowAboutWindow(m_parent.get());
    // close() returns true only when the close event was accepted.
    QVERIFY(m_window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_window);
}

void TestAboutWindow::secondShow_reusesWindow()
{
    m_window = ShowAboutWindow(m_parent.get());
    // A second call while the window is open returns the same object, and the parent still has
    // exactly one AboutWindow child.
    AboutWindow* second = ShowAboutWindow(m_parent.get());
    QCOMPARE(second, m_window.data());
    QCOMPARE(m_parent->findChildren<AboutWindow*>().size(), 1);
    QVERIFY(m_window->isVisible());

    // A hidden-but-open window also comes back rather than a new one.
    m_window->hide();
    QCOMPARE(ShowAboutWindow(m_parent.get()), m_window.data());
    QVERIFY(m_window->isVisible());
}

void TestAboutWindow::reopenAfterClose_makesFreshWindow()
{
    m_window = ShowAboutWindow(m_parent.get());
    // The changed text proves that the window opened next is a new one, since a reused window
    // would still show "changed".
    m_window->stVersion->setText(QStringLiteral("changed"));
    m_window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_window);

    m_window = ShowAboutWindow(m_parent.get());
    QCOMPARE(m_window->stVersion->text(), QStringLiteral("Version ") + GetVersionStr());
}

void TestAboutWindow::withoutParent_isApplicationModal()
{
    // With no parent, the window blocks the whole application instead of one window.
    m_window = ShowAboutWindow(nullptr);
    QCOMPARE(m_window->windowModality(), Qt::ApplicationModal);
}

void TestAboutWindow::emailClick_opensMailto()
{
    m_window = ShowAboutWindow(m_parent.get());
    // One left click on the e-mail label records exactly one mailto launch, and the window stays
    // open.
    QTest::mouseClick(m_window->stEmail, Qt::LeftButton);
    QCOMPARE(m_launcher->calls, QStringList {QStringLiteral("open mailto:sundra@brackenhold.com")});
    QVERIFY(m_window->isVisible());
}

void TestAboutWindow::websiteClick_opensWebsite()
{
    m_window = ShowAboutWindow(m_parent.get());
    QTest::mouseClick(m_window->stURL, Qt::LeftButton);
    QCOMPARE(m_launcher->calls, QStringList {QStringLiteral("open https://brackenhold.com/sundra")});
    QCOMPARE(m_log->log, QStringList());
}

void TestAboutWindow::rightClick_opensNothing()
{
    m_window = ShowAboutWindow(m_parent.get());
    // A right click on a link and a left click on a plain label must both open nothing.
    QTest::mouseClick(m_window->stURL, Qt::RightButton);
    QTest::mouseClick(m_window->stVersion, Qt::LeftButton);
    QCOMPARE(m_launcher->calls, QStringList());
}

void TestAboutWindow::linkCursor_followsMouse()
{
    m_window = ShowAboutWindow(m_parent.get());
    for (QLabel* link : {m_window->stEmail, m_window->stURL}) {
        // The enter event is placed at (5, 5) inside the label; entering sets the pointing-hand
        // cursor, leaving restores the arrow, and hovering alone launches nothing.
        const QPointF inside(5, 5);
        QEnterEvent enter(inside, inside, link->mapToGlobal(inside));
        QCoreApplication::sendEvent(link, &enter);
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(link, &leave);
        QCOMPARE(link->cursor().shape(), Qt::ArrowCursor);
    }
    QCOMPARE(m_launcher->calls, QStringList());
}

void TestAboutWindow::keyboard_tabToLinkAndReturn_data()
{
    QTest::addColumn<int>("tabs"); // Tab presses from OK, where the window opens
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QStringList>("calls");

    // Tab order runs OK, e-mail, website and then wraps back to OK, so three presses land on OK
    // again.
    QTest::newRow("OK: nothing") << 0 << "btnOk" << QStringList();
    QTest::newRow("e-mail link") << 1 << "stEmail"
                                 << QStringList {QStringLiteral("open mailto:sundra@brackenhold.com")};
    QTest::newRow("website link") << 2 << "stURL"
                                  << QStringList {QStringLiteral("open https://brackenhold.com/sundra")};
    QTest::newRow("round to OK: nothing") << 3 << "btnOk" << QStringList();
}

// Tab reaches both links; Return opens the focused one and leaves the window open,
// also where the theme lets Return press the focused button.
void TestAboutWindow::keyboard_tabToLinkAndReturn()
{
    QFETCH(int, tabs);
    QFETCH(QString, focus);
    QFETCH(QStringList, calls);

    // The filter sits on OK, which has focus when the window opens; rows 0 and 3 send Return
    // there.
    ThemePressesFocusedButton theme;
    m_window = ShowAboutWindow(m_parent.get());
    m_window->btnOk->installEventFilter(&theme);
    // Keyboard focus and Tab handling work only in the active window, so the test waits until this
    // window is active.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QCOMPARE(m_window->focusWidget(), m_window->btnOk);
    for (int i = 0; i < tabs; ++i)
        QTest::keyClick(m_window->focusWidget(), Qt::Key_Tab);
    QCOMPARE(m_window->focusWidget()->objectName(), focus);
    QTest::keyClick(m_window->focusWidget(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_window);
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_launcher->calls, calls);
}

void TestAboutWindow::accessibleNames()
{
    m_window = ShowAboutWindow(m_parent.get());
    // Each link's accessible name pairs a kind word with the address shown; the icon is named
    // "Program icon".
    QCOMPARE(m_window->stEmail->accessibleName(), QStringLiteral("E-mail sundra@brackenhold.com"));
    QCOMPARE(m_window->stURL->accessibleName(), QStringLiteral("Website https://brackenhold.com/sundra"));
    QCOMPARE(m_window->Canvas1->accessibleName(), QStringLiteral("Program icon"));
    // The description text itself is not fixed; it only has to be non-empty.
    QVERIFY(!m_window->stEmail->accessibleDescription().isEmpty());
}

QTEST_MAIN(TestAboutWindow)
#include "tst_about_window.moc"
