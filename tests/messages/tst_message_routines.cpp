// The message routines with their real windows, answered as a user would.

#include "messages/message_routines.h"
#include "messages/message_windows.h"
#include "support/modal_driver.h"
#include "support/theme_keys.h"
#include "text/resource_path.h"
#include "widgets/pictures.h"
#include "widgets/wrapped_label.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <utility>

namespace {

enum class Routine { Notify, Ask, Error, Alert };

// What the user does in a window.
using Answer = std::function<void(QDialog*)>;

struct Control {
    QString name;
    QRect geometry;
    QString text; // a button's caption; the message for stMsg
};

const QString kMessage = QStringLiteral("The piece size must be a number above zero.");
// The completion alert's one-line label holds a short sentence like this one.
const QString kAlertSentence = QStringLiteral("Sundra has finished splitting the file.");

// Calls the routine that shows the window; the question's answer, false for the rest.
bool Show(Routine routine, const QString& text)
{
    switch (routine) {
    case Routine::Notify: Messages::NotifyUser(text); break;
    case Routine::Ask: return Messages::AskUser(text);
    case Routine::Error: Messages::ErrorMsg(text); break;
    case Routine::Alert: Messages::ShowAlertWindow(text); break;
    }
    return false;
}

// Looks the button up by object name among all of the dialog's descendants. The result is null
// when no such button exists, and callers click it without checking.
QPushButton* Button(QDialog* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

QString Message(QDialog* dialog)
{
    const auto* label = dialog->findChild<QLabel*>(QStringLiteral("stMsg"));
    // A readable placeholder stands in when the window has no stMsg label. The comparison then
    // fails showing that text instead of crashing on a null pointer.
    return label ? label->text() : QStringLiteral("<no stMsg>");
}

// A key typed into the window, where the keyboard focus is.
void Type(QDialog* dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Keys go to the focused child, as a real keyboard would send them. When nothing inside has
    // focus, the dialog itself receives the key so that it is still delivered.
    QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, key, modifiers);
}

// Whether the pictures were built: then they must be shown, not just tolerated.
bool PicturesExpected(const QString& file)
{
#ifdef SUNDRA_RESOURCES_BUILT
    Q_UNUSED(file);
    return true;
#else
    // When the resources were not built in, an icon is required only where ResourceFile names a
    // file that exists on disk.
    return QFileInfo::exists(ResourceFile(file));
#endif
}

// Stands in for the windows once it is installed. Each call is appended with a kind prefix, so the
// order and texts can be compared as one list. Ask returns whatever answer holds at that moment.
class RecordingHandler : public Messages::MessageHandler {
public:
    void Notify(const QString& message) override { calls << QStringLiteral("notify:") + message; }
    bool Ask(const QString& question) override
    {
        calls << QStringLiteral("ask:") + question;
        return answer;
    }
    void Error(const QString& message) override { calls << QStringLiteral("error:") + message; }

    QStringList calls;
    bool answer = false;
};

} // namespace

// The declarations let these types be used as columns in QTest::addColumn and read back with
// QFETCH.
Q_DECLARE_METATYPE(Routine)
Q_DECLARE_METATYPE(Control)
Q_DECLARE_METATYPE(Answer)

class TestMessageRoutines : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function and row. It removes any handler and fails if a top-level
    // widget survives, hidden or not. So each routine must destroy its window, not just hide it.
    void cleanup();

    void notifyUserShowsOkWindow_data();
    void notifyUserShowsOkWindow();
    void twoNotifyUsersShowOneAfterTheOther();
    void askUserAnswers_data();
    void askUserAnswers();
    void askUserTwiceAnswersEachQuestion();
    void escapeLeavesWindowOpen_data();
    void escapeLeavesWindowOpen();
    void errorMsgShowsIcon();
    void windowLayout_data();
    void windowLayout();
    void longNameWraps_data();
    void longNameWraps();
    void returnPressesTheDefaultWhateverHasFocus();
    void handlerTakesTextsAndShowsNothing();
};

void TestMessageRoutines::cleanup()
{
    Messages::SetMessageHandler(nullptr);
    QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window was left behind");
}

void TestMessageRoutines::notifyUserShowsOkWindow_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("sentence") << kMessage;
    QTest::newRow("empty") << QString();
    // The label must give back the string unchanged, so the routine may not fill in %1 or drop the
    // tags and the ampersand on the way.
    QTest::newRow("unicode and markup") << QStringLiteral("Pi\u00e8ce \u2014 <b>not bold</b> & %1");
    QTest::newRow("long") << QString(500, QLatin1Char('x'));
}

void TestMessageRoutines::notifyUserShowsOkWindow()
{
    QFETCH(QString, text);
    QString shown;
    QString caption;
    QString window;
    ModalDriver driver({[&](QDialog* dialog) {
        window = dialog->objectName();
        shown = Message(dialog);
        caption = Button(dialog, "btnOk")->text();
        Button(dialog, "btnOk")->click();
    }});
    QVERIFY2(driver.Run([&] { Messages::NotifyUser(text); }), driver.Problem());
    QCOMPARE(window, QStringLiteral("OkWindow"));
    QCOMPARE(shown, text);
    QCOMPARE(caption, QStringLiteral("Ok"));
}

void TestMessageRoutines::twoNotifyUsersShowOneAfterTheOther()
{
    QStringList shown;
    const auto answer = [&](QDialog* dialog) {
        // topLevelWidgets also lists hidden widgets, so only the visible ones are counted. An
        // expected count of 1 means the first window was gone before the second one showed.
        int open = 0;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (const QWidget* w : windows)
            open += w->isVisible() ? 1 : 0;
        shown << Message(dialog) + QStringLiteral(" (windows open: %1)").arg(open);
        Button(dialog, "btnOk")->click();
    };
    // One answer is given for each window the two calls are expected to open.
    ModalDriver driver({answer, answer});
    QVERIFY2(driver.Run([] {
        Messages::NotifyUser(QStringLiteral("first"));
        Messages::NotifyUser(QStringLiteral("second"));
    }),
        driver.Problem());
    QCOMPARE(shown,
        QStringList({QStringLiteral("first (windows open: 1)"), QStringLiteral("second (windows open: 1)")}));
}

void TestMessageRoutines::askUserAnswers_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("expected");
    QTest::newRow("Yes") << Answer([](QDialog* d) { Button(d, "btnYes")->click(); }) << true;
    QTest::newRow("No") << Answer([](QDialog* d) { Button(d, "btnNo")->click(); }) << false;
    // No is the default button, so Return answers No even though Yes sits first.
    QTest::newRow("Return is No") << Answer([](QDialog* d) { Type(d, Qt::Key_Return); }) << false;
    QTest::newRow("Enter is No") << Answer([](QDialog* d) { Type(d, Qt::Key_Enter, Qt::KeypadModifier); })
                                 << false;
    // Closing the window without a button counts as No.
    QTest::newRow("closed otherwise") << Answer([](QDialog* d) { d->close(); }) << false;
}

void TestMessageRoutines::askUserAnswers()
{
    QFETCH(Answer, answer);
    QFETCH(bool, expected);
    QString window;
    QString shown;
    // Starts from the opposite of the expected value, so the comparison passes only if AskUser's
    // return really was assigned.
    bool result = !expected;
    ModalDriver driver({[&](QDialog* dialog) {
        window = dialog->objectName();
        shown = Message(dialog);
        answer(dialog);
    }});
    QVERIFY2(driver.Run([&] { result = Messages::AskUser(kMessage); }), driver.Problem());
    QCOMPARE(window, QStringLiteral("YesNoWindow"));
    QCOMPARE(shown, kMessage);
    QCOMPARE(result, expected);
}

void TestMessageRoutines::askUserTwiceAnswersEachQuestion()
{
    bool first = false;
    // Starts at true so that a second answer of false must come from the call itself.
    bool second = true;
    ModalDriver driver(
        {[](QDialog* d) { Button(d, "btnYes")->click(); }, [&](QDialog* d) { Type(d, Qt::Key_Return); }});
    QVERIFY2(driver.Run([&] {
        first = Messages::AskUser(QStringLiteral("Delete the pieces?"));
        second = Messages::AskUser(QStringLiteral("Delete them all?"));
    }),
        driver.Problem());
    QCOMPARE(first, true);
    QCOMPARE(second, false); // the second window starts from No
}

void TestMessageRoutines::escapeLeavesWindowOpen_data()
{
    QTest::addColumn<Routine>("routine");
    QTest::addColumn<QString>("closeButton");
    QTest::newRow("OkWindow") << Routine::Notify << QStringLiteral("btnOk");
    QTest::newRow("YesNoWindow") << Routine::Ask << QStringLiteral("btnYes");
    QTest::newRow("NotifyWindow") << Routine::Error << QStringLiteral("btnOk");
    QTest::newRow("AlertWindow") << Routine::Alert << QStringLiteral("btnOk");
}

void TestMessageRoutines::escapeLeavesWindowOpen()
{
    QFETCH(Routine, routine);
    QFETCH(QString, closeButton);
    bool openAfterEscape = false;
    bool answer = false;
    ModalDriver driver({[&](QDialog* dialog) {
        Type(dialog, Qt::Key_Escape);
        // Lets any close queued by the Escape key take effect before visibility is read.
        QCoreApplication::processEvents();
        openAfterEscape = dialog->isVisible();
        // The window is then closed with its own button. For the question window this is Yes, so a
        // true answer shows that Escape gave no answer of its own.
        dialog->findChild<QPushButton*>(closeButton)->click();
    }});
    QVERIFY2(
        driver.Run([&] { answer = Show(routine, routine == Routine::Alert ? kAlertSentence : kMessage); }),
        driver.Problem());
    QVERIFY(openAfterEscape);
    if (routine == Routine::Ask)
        QCOMPARE(answer, true); // answered after the Escape
}

void TestMessageRoutines::errorMsgShowsIcon()
{
    // Twice: the icon is there each time, because each call makes a new window.
    QList<bool> iconShown;
    QStringList shown;
    const auto answer = [&](QDialog* dialog) {
        const auto* canvas = dialog->findChild<QLabel*>(QStringLiteral("Canvas1"));
        // Records false when the icon label is missing, as well as when it has no pixmap.
        iconShown << (canvas && !canvas->pixmap().isNull());
        shown << dialog->objectName() + QLatin1Char('|') + dialog->windowTitle() + QLatin1Char('|')
                + Message(dialog) + QLatin1Char('|') + Button(dialog, "btnOk")->text();
        Button(dialog, "btnOk")->click();
    };
    ModalDriver driver({answer, answer});
    QVERIFY2(driver.Run([] {
        Messages::ErrorMsg(QStringLiteral("The Finder could not be reached."));
        Messages::ErrorMsg(QStringLiteral("The user guide could not be opened."));
    }),
        driver.Problem());
    QCOMPARE(shown,
        QStringList({QStringLiteral("NotifyWindow|Brackenhold Sundra|The Finder could not be reached.|OK"),
            QStringLiteral("NotifyWindow|Brackenhold Sundra|The user guide could not be opened.|OK")}));
    // The skip comes after the text comparison, so titles, messages and captions are still checked
    // when the icon file is absent.
    if (!PicturesExpected(QStringLiteral("10.png")))
        QSKIP("10.png is not in the resources folder: the icon area stays blank");
    QCOMPARE(iconShown, QList<bool>({true, true}));
}

void TestMessageRoutines::windowLayout_data()
{
    QTest::addColumn<Routine>("routine");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("titleBar");
    QTest::addColumn<bool>("wraps");
    QTest::addColumn<QString>("defaultButton");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QList<Control>>("controls");

    // Each row gives the window's full-size layout. windowLayout shrinks these figures to the
    // screen before comparing them.
    const QString ok = QStringLiteral("btnOk");
    QTest::newRow("OkWindow") << Routine::Notify << QStringLiteral("OkWindow") << QSize(411, 125)
                              << QStringLiteral("Brackenhold Sundra") << false << true << ok << QString()
                              << QList<Control> {{QStringLiteral("stMsg"), {20, 14, 371, 59}, kMessage},
                                     {ok, {311, 85, 80, 20}, QStringLiteral("Ok")}};
    QTest::newRow("YesNoWindow") << Routine::Ask << QStringLiteral("YesNoWindow") << QSize(411, 125)
                                 << QStringLiteral("Brackenhold Sundra") << false << true
                                 << QStringLiteral("btnNo") << QString()
                                 << QList<Control> {{QStringLiteral("stMsg"), {20, 14, 371, 59}, kMessage},
                                        {QStringLiteral("btnYes"), {219, 85, 80, 20}, QStringLiteral("Yes")},
                                        {QStringLiteral("btnNo"), {311, 85, 80, 20}, QStringLiteral("No")}};
    QTest::newRow("NotifyWindow") << Routine::Error << QStringLiteral("NotifyWindow") << QSize(387, 146)
                                  << QStringLiteral("Brackenhold Sundra") << true << true << ok
                                  << QStringLiteral("10.png")
                                  << QList<Control> {{QStringLiteral("Canvas1"), {20, 14, 48, 48}, QString()},
                                         {QStringLiteral("stMsg"), {80, 14, 287, 80}, kMessage},
                                         {ok, {153, 106, 80, 20}, QStringLiteral("OK")}};
    QTest::newRow("AlertWindow") << Routine::Alert << QStringLiteral("AlertWindow") << QSize(348, 90)
                                 << QStringLiteral("Brackenhold Sundra") << true << true << ok
                                 << QStringLiteral("71.png")
                                 << QList<Control> {{QStringLiteral("Canvas1"), {20, 18, 48, 48}, QString()},
                                        {QStringLiteral("stMsg"), {88, 18, 240, 20}, kAlertSentence},
                                        {ok, {248, 50, 80, 20}, QStringLiteral("OK")}};
}

void TestMessageRoutines::windowLayout()
{
    QFETCH(Routine, routine);
    QFETCH(QString, window);
    QFETCH(QSize, size);
    QFETCH(QString, title);
    QFETCH(bool, titleBar);
    QFETCH(bool, wraps);
    QFETCH(QString, defaultButton);
    QFETCH(QString, picture);
    QFETCH(QList<Control>, controls);

    // No wider than half the screen: the message and the buttons' side come in by as
    // much as the window (a centred button stays centred).
    const int half = QGuiApplication::primaryScreen()->availableGeometry().width() / 2;
    // The figure is zero when the window already fits in half the screen. Example: with 600 pixels
    // available, half is 300, so the 411-wide OkWindow comes in by 111.
    const int narrower = std::max(0, size.width() - half);
    for (Control& control : controls) {
        // A control counts as centred when its centre lies within 2 pixels of the window's middle.
        // Example: NotifyWindow's btnOk at x 153, width 80, has centre x 192. Then 2*192+1-387 is
        // -2, so it is centred and moves by half the shrink only.
        const bool centred = qAbs(2 * control.geometry.center().x() + 1 - size.width()) <= 2;
        // Only the message narrows. Buttons keep their size and move left, by the whole shrink or
        // by half of it when centred. Canvas1 stays put.
        if (control.name == QLatin1String("stMsg"))
            control.geometry.setWidth(control.geometry.width() - narrower);
        else if (control.name.startsWith(QLatin1String("btn")))
            control.geometry.translate(centred ? -narrower / 2 : -narrower, 0);
    }
    size.setWidth(size.width() - narrower);

    // Read while the window is on screen, then compared outside the timer.
    QString name;
    QSize shownSize;
    QSize minimum;
    QSize maximum;
    QString shownTitle;
    Qt::WindowFlags flags;
    bool modal = false;
    QPoint centreOffset;
    bool labelWraps = !wraps;
    QStringList defaults;
    bool pictureShown = false;
    QList<Control> shownControls;
    ModalDriver driver({[&](QDialog* dialog) {
        name = dialog->objectName();
        shownSize = dialog->size();
        minimum = dialog->minimumSize();
        maximum = dialog->maximumSize();
        shownTitle = dialog->windowTitle();
        flags = dialog->windowFlags();
        // Either flag is accepted, whether set through setModal or through setWindowModality.
        modal = dialog->isModal() || dialog->windowModality() != Qt::NonModal;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            centreOffset = dialog->frameGeometry().center() - screen->availableGeometry().center();
        labelWraps = dialog->findChild<QLabel*>(QStringLiteral("stMsg"))->wordWrap();
        const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
        for (const QPushButton* button : buttons) {
            if (button->isDefault())
                defaults << button->objectName();
        }
        if (const auto* canvas = dialog->findChild<QLabel*>(QStringLiteral("Canvas1")))
            pictureShown = !canvas->pixmap().isNull();
        // The controls are walked in the expected order so the lists can be compared index by
        // index. A missing widget gives an empty rectangle and empty text, which fails the
        // comparison under that control's name.
        for (const Control& expected : std::as_const(controls)) {
            const auto* widget = dialog->findChild<QWidget*>(expected.name);
            Control seen {expected.name, widget ? widget->geometry() : QRect(), QString()};
            if (const auto* label = qobject_cast<const QLabel*>(widget))
                seen.text = label->text();
            else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
                seen.text = button->text();
            shownControls << seen;
        }
        // Closes the window with its default button. This fails if the default name is wrong,
        // because the lookup then returns null.
        dialog->findChild<QPushButton*>(defaultButton)->click();
    }});
    QVERIFY2(driver.Run([&] { Show(routine, routine == Routine::Alert ? kAlertSentence : kMessage); }),
        driver.Problem());

    QCOMPARE(name, window);
    QVERIFY(modal);
    QCOMPARE(shownSize, size);
    // Equal minimum and maximum sizes pin the window to one size, so it cannot be resized.
    QCOMPARE(minimum, size); // not resizable
    QCOMPARE(maximum, size);
    QCOMPARE(shownTitle, title);
    // Windows with a title bar must have a frame, and the frameless ones must have none.
    QCOMPARE(flags.testFlag(Qt::FramelessWindowHint), !titleBar);
    if (titleBar) {
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        // Placed before the frame is known, so off by up to the frame's width.
        constexpr int kFrameSlack = 4;
        QVERIFY2(qAbs(centreOffset.x()) <= kFrameSlack && qAbs(centreOffset.y()) <= kFrameSlack,
            qPrintable(QStringLiteral("off centre by %1, %2").arg(centreOffset.x()).arg(centreOffset.y())));
    }
    QCOMPARE(labelWraps, wraps);
    // Exactly one button may be the default, and it must be the named one.
    QCOMPARE(defaults, QStringList {defaultButton});
    QCOMPARE(shownControls.size(), controls.size());
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QByteArray what = controls.at(i).name.toUtf8();
        QVERIFY2(shownControls.at(i).geometry == controls.at(i).geometry, what.constData());
        QVERIFY2(shownControls.at(i).text == controls.at(i).text, what.constData());
    }
    // The icon is required only for rows that name a picture, and only where that picture is
    // expected to be present.
    if (!picture.isEmpty() && PicturesExpected(picture))
        QVERIFY2(pictureShown, "the icon is missing");
}

void TestMessageRoutines::longNameWraps_data()
{
    QTest::addColumn<Routine>("routine");
    QTest::addColumn<QString>("icon"); // what a screen reader says for the icon
    QTest::addColumn<QString>("name");
    // One word of letters: it can only break anywhere. Words joined by underscores and
    // dots: it breaks after those, never inside a word.
    const QString letters = QString(116, QLatin1Char('n')) + QStringLiteral(".001");
    // Each piece is 37 characters plus a digit and a dot, so 39 in all. The loop stops after three
    // pieces at 117 characters, and the suffix brings the name to 121.
    QString joined;
    for (int i = 0; joined.size() < 116; ++i)
        joined += QStringLiteral("the_northern_lights_documentary_part_") + QString::number(i)
            + QLatin1Char('.');
    joined += QStringLiteral(".001");
    // kind is a plain C string, which is what the %s in addRow expects.
    for (const auto& [kind, name] : {std::pair {"letters", letters}, std::pair {"words", joined}}) {
        QTest::addRow("OkWindow, %s", kind) << Routine::Notify << QString() << name;
        QTest::addRow("YesNoWindow, %s", kind) << Routine::Ask << QString() << name;
        // Only the windows with an icon give it an accessible name. The two that have no icon
        // expect an empty string.
        QTest::addRow("NotifyWindow, %s", kind) << Routine::Error << QStringLiteral("Error") << name;
        QTest::addRow("AlertWindow, %s", kind) << Routine::Alert << QStringLiteral("Done") << name;
    }
}

// A name of over 120 characters without a space breaks inside the name, after an
// underscore, a dot or a hyphen where it has them; the window grows in height, no
// wider than half the screen, and the buttons keep their size.
void TestMessageRoutines::longNameWraps()
{
    QFETCH(Routine, routine);
    QFETCH(QString, icon);
    QFETCH(QString, name);
    const QString text = QStringLiteral("Unable to join ") + name;
    QStringList lineTexts;
    QString shown;
    QString title;
    QString iconName;
    int lines = 0;
    bool messageWhole = false;
    QRect window;
    QList<QSize> buttons;
    ModalDriver driver({[&](QDialog* dialog) {
        auto* label = dialog->findChild<WrappedLabel*>(QStringLiteral("stMsg"));
        shown = label ? label->text() : QString();
        title = dialog->windowTitle();
        if (const auto* canvas = dialog->findChild<QLabel*>(QStringLiteral("Canvas1")))
            iconName = canvas->accessibleName();
        // LineCount and Lines are asked at the label's current width, so they describe the
        // wrapping actually on screen.
        lines = label ? label->LineCount(label->width()) : 0;
        lineTexts = label ? label->Lines(label->width()) : QStringList();
        // The message counts as whole when its label is at least as tall as its text needs at its
        // width and lies inside the dialog. Every button must also start at or below the label's
        // bottom.
        messageWhole = label && label->heightForWidth(label->width()) <= label->height()
            && dialog->rect().contains(label->geometry());
        window = dialog->geometry();
        const QList<QPushButton*> all = dialog->findChildren<QPushButton*>();
        for (const QPushButton* button : all) {
            buttons << button->size();
            messageWhole = messageWhole && button->y() >= label->geometry().bottom();
        }
        // Any button closes the window. Which answer results does not matter here.
        dialog->findChildren<QPushButton*>().constLast()->click();
    }});
    QVERIFY2(driver.Run([&] { Show(routine, text); }), driver.Problem());
    QCOMPARE(shown, text); // no break characters added to what is read out
    QCOMPARE(title, QStringLiteral("Brackenhold Sundra"));
    QCOMPARE(iconName, icon);
    // At least three lines shows that the name itself broke, and not just the prefix before it.
    QVERIFY2(lines >= 3, qPrintable(QString::number(lines)));
    // Putting the lines back together must give the full text, with nothing dropped and nothing
    // inserted at the breaks.
    QCOMPARE(lineTexts.join(QString()), text);
    // The rule about where lines end applies only to the name made of words. The name made of
    // letters may break anywhere.
    if (name.contains(QLatin1Char('_'))) {
        for (qsizetype i = 0; i + 1 < lineTexts.size(); ++i) {
            const QChar last = lineTexts.at(i).back();
            QVERIFY2(QStringLiteral(" _.-").contains(last), qPrintable(lineTexts.join(QLatin1Char('|'))));
        }
    }
    QVERIFY(messageWhole);
    QVERIFY(window.width() <= QGuiApplication::primaryScreen()->availableGeometry().width() / 2);
    for (const QSize& size : std::as_const(buttons))
        QCOMPARE(size, QSize(80, 20));
}

// With the focus on "Yes", Return still answers the question's default, No, even where
// the theme lets Return press the focused button.
void TestMessageRoutines::returnPressesTheDefaultWhateverHasFocus()
{
    ThemePressesFocusedButton theme;
    bool active = false;
    bool answer = true;
    ModalDriver driver({[&](QDialog* dialog) {
        // Waits for the window to become active so that the key events reach it; active records
        // whether that happened in time.
        active = QTest::qWaitForWindowActive(dialog);
        QPushButton* yes = Button(dialog, "btnYes");
        // The filter is installed on Yes alone, just before Yes takes the focus and Return is
        // typed into it.
        yes->installEventFilter(&theme);
        yes->setFocus();
        QTest::keyClick(yes, Qt::Key_Return);
    }});
    QVERIFY2(driver.Run([&] { answer = Messages::AskUser(kMessage); }), driver.Problem());
    QVERIFY(active);
    QCOMPARE(answer, false);
}

void TestMessageRoutines::handlerTakesTextsAndShowsNothing()
{
    RecordingHandler handler;
    // The first call returns the handler it replaces. That is null here because cleanup cleared it
    // after the previous test.
    QCOMPARE(Messages::SetMessageHandler(&handler), nullptr);
    bool firstAnswer = false;
    bool secondAnswer = true;
    ModalDriver driver; // any window at all is unexpected
    QVERIFY2(driver.Run([&] {
        Messages::NotifyUser(QStringLiteral("Stopped."));
        // The handler's answer is changed between the questions, so each result must come from the
        // call made at that moment.
        handler.answer = true;
        firstAnswer = Messages::AskUser(QStringLiteral("Replace the pieces?"));
        handler.answer = false;
        // An empty question still goes to the handler and is recorded as "ask:" with nothing after
        // it.
        secondAnswer = Messages::AskUser(QString());
        Messages::ErrorMsg(QStringLiteral("No Finder."));
    }),
        driver.Problem());
    // Removing the handler gives back the one installed, which confirms it stayed in place for all
    // four calls.
    QCOMPARE(Messages::SetMessageHandler(nullptr), &handler);
    QCOMPARE(handler.calls,
        QStringList({QStringLiteral("notify:Stopped."), QStringLiteral("ask:Replace the pieces?"),
            QStringLiteral("ask:"), QStringLiteral("error:No Finder.")}));
    QCOMPARE(firstAnswer, true);
    QCOMPARE(secondAnswer, false);
}

QTEST_MAIN(TestMessageRoutines)
#include "tst_message_routines.moc"
