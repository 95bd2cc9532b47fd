// What assistive technology finds in the windows: every control the keyboard reaches
// has a name of its own that says what it is for (never its content), labels are read
// with their fields, the copy buffer reads with its unit and separators are separators.

#include "window_fixture.h"

#include "desktop/about_window.h"
#include "main_window/path_field.h"
#include "messages/prefs_window.h"
#include "widgets/accessible_roles.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace WindowTest;

namespace {

// One node of the accessible tree paired with the widget behind it; the name and the value are
// kept apart so the test can check that a name does not merely repeat what the control holds.
struct Found {
    QWidget* widget = nullptr;
    QString name;
    QString value;
    QAccessible::Role role = QAccessible::NoRole;
};

// Every widget the accessible tree below `root` reaches, as a screen reader sees it.
void Walk(QAccessibleInterface* root, QList<Found>& found)
{
    // queryAccessibleInterface can return null, and the walk then simply finds nothing.
    if (!root)
        return;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        // A null child is skipped, but its siblings are still visited.
        if (!child)
            continue;
        // Only nodes backed by a QWidget are recorded, yet every child is descended into, so
        // widgets nested below a non-widget node are still found.
        if (auto* widget = qobject_cast<QWidget*>(child->object()))
            found << Found {
                widget, child->text(QAccessible::Name), child->text(QAccessible::Value), child->role()};
        Walk(child, found);
    }
}

// What the control shows or holds, which its name must not merely repeat.
QString ContentOf(const QWidget* widget)
{
    // Gives line edits their text, combo boxes their current text and sliders their value as a
    // number; any other widget gives an empty string, which turns off the "not the content" check
    // for it.
    if (const auto* field = qobject_cast<const QLineEdit*>(widget))
        return field->text();
    if (const auto* popup = qobject_cast<const QComboBox*>(widget))
        return popup->currentText();
    if (const auto* slider = qobject_cast<const QSlider*>(widget))
        return QString::number(slider->value());
    return QString();
}

bool Focusable(const QWidget* widget)
{
    // Counts only controls that Tab can reach (a click-only focus policy lacks the TabFocus bit),
    // and never a top-level window itself.
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->isWindow();
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A fixed English locale, so that text built from numbers, such as "3 pieces" or "4 MB",
        // comes out the same on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QAccessible::setActive(true);
    }
    // Fails the test if CloseEverything reports false, so each test function starts with no
    // windows left over from the last.
    void cleanup() { QVERIFY(CloseEverything()); }

    void everyFocusableControlIsNamed_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("main window") << "main";
        QTest::newRow("notify options") << "notify options";
        QTest::newRow("about") << "about";
    }

    // Names that are there, all different, and not the content: a filled-in window, so
    // a name that merely repeats a path, a size or a unit shows.
    void everyFocusableControlIsNamed()
    {
        QFETCH(QString, window);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString file = dir.filePath(QStringLiteral("movie.mov"));
        QVERIFY2(WriteFile(file, Pattern(5000)), qPrintable(qt_error_string()));

        MainWindow* w = FreshWindow();
        std::unique_ptr<QWidget> other;
        QWidget* shown = w;
        // The main window is filled in, so a control whose name merely echoes its path or size is
        // caught by the content checks below.
        if (window == QLatin1String("main")) {
            w->edSplitFile->setText(file);
            w->edSize->setText(QStringLiteral("2"));
            w->edJoinFile->setText(file + QStringLiteral(".001"));
            w->cbJoinSame->setChecked(false);
            w->edJoinFolder->setText(dir.path());
            // The run controls too, as a run shows them.
            for (QWidget* control :
                {static_cast<QWidget*>(w->btnSplitStop), static_cast<QWidget*>(w->pbSplit),
                    static_cast<QWidget*>(w->btnJoinStop), static_cast<QWidget*>(w->pbJoin)})
                control->show();
        } else if (window == QLatin1String("notify options")) {
            // Owned here and deleted at the end of the function; non-modal so it can be shown
            // without blocking the test.
            other = std::make_unique<PrefsWindow>(w);
            other->setWindowModality(Qt::NonModal);
            other->show();
            shown = other.get();
        } else {
            // The about window is not owned here; cleanup closes it.
            shown = ShowAboutWindow(w);
        }

        QList<Found> found;
        Walk(QAccessible::queryAccessibleInterface(shown), found);
        // Keeps the object name of each name's first owner so that a duplicate can be reported
        // with both controls.
        QHash<QString, QString> owners; // name → the control that has it
        int focusable = 0;
        for (const Found& item : std::as_const(found)) {
            // Widgets that belong to another top-level window, such as a popup, are left out, as
            // are widgets Tab cannot reach.
            if (item.widget->window() != shown || !Focusable(item.widget))
                continue;
            ++focusable;
            // The object name is the failure message, so a failing check names the control.
            const QByteArray what = item.widget->objectName().toUtf8();
            QVERIFY2(!item.name.trimmed().isEmpty(), what.constData());
            const QString content = ContentOf(item.widget);
            // For example, edSize holding "2" and also named "2" would fail here.
            QVERIFY2(content.isEmpty() || item.name != content, what.constData());
            // The accessible Value text must differ from the name too, which covers controls that
            // ContentOf does not know.
            QVERIFY2(item.value.isEmpty() || item.name != item.value, what.constData());
            // A duplicate fails with both owners named, for example "Split size: edSize and
            // pmSize".
            QVERIFY2(!owners.contains(item.name),
                qPrintable(item.name + QStringLiteral(": ") + owners.value(item.name)
                    + QStringLiteral(" and ") + item.widget->objectName()));
            owners.insert(item.name, item.widget->objectName());
        }
        // The walk met every control Tab reaches.
        int expected = 0;
        // A second count, taken from the widget tree rather than the accessible tree; hidden
        // widgets and menus are not counted.
        for (const QWidget* widget : shown->findChildren<QWidget*>()) {
            if (widget->window() == shown && Focusable(widget) && !widget->isHidden()
                && !qobject_cast<const QMenu*>(widget))
                ++expected;
        }
        // Guards against a vacuous pass in which neither count finds anything.
        QVERIFY(expected > 0);
        // Equal counts mean the walk reached every visible control that Tab reaches, with none
        // missing and none counted twice.
        QCOMPARE(focusable, expected);
    }

    void namesSayWhatControlsAreFor_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        // Each row gives a control's object name and the exact accessible name it must carry.
        QTest::newRow("edSplitFile") << "edSplitFile"
                                     << "File to split";
        QTest::newRow("edSize") << "edSize"
                                << "Split size";
        QTest::newRow("pmSize") << "pmSize"
                                << "Unit of the split size";
        QTest::newRow("edSplitFolder") << "edSplitFolder"
                                       << "Destination folder for the pieces";
        QTest::newRow("btnSplitFile") << "btnSplitFile"
                                      << "File: choose the file to split";
        QTest::newRow("btnJoinFile") << "btnJoinFile"
                                     << "File: choose the first piece to join";
        QTest::newRow("btnSplitFolder") << "btnSplitFolder"
                                        << "Save to: choose the folder for the pieces";
        QTest::newRow("btnJoinFolder") << "btnJoinFolder"
                                       << "Save to: choose the folder for the joined file";
        QTest::newRow("PushButton1") << "PushButton1"
                                     << "Show the file to split in the file manager";
        QTest::newRow("btnSplitStop") << "btnSplitStop"
                                      << "Stop splitting";
        QTest::newRow("btnJoinStop") << "btnJoinStop"
                                     << "Stop joining";
        QTest::newRow("pbSplit") << "pbSplit"
                                 << "Split progress";
        QTest::newRow("pbJoin") << "pbJoin"
                                << "Join progress";
        QTest::newRow("sliderBuffer") << "sliderBuffer"
                                      << "Copy buffer";
    }

    void namesSayWhatControlsAreFor()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        MainWindow* w = FreshWindow();
        // Looked up by object name under the central widget; a missing control fails its row
        // rather than crashing on null.
        auto* widget = w->centralWidget()->findChild<QWidget*>(control);
        QVERIFY(widget);
        // Only the Name is compared; a Description may hold more.
        QCOMPARE(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name), name);
    }

    // The lines that show figures are read as what they show and say what they are in
    // their description.
    void figuresAreRead()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString file = dir.filePath(QStringLiteral("movie.mov"));
        QVERIFY2(WriteFile(file, Pattern(5000)), qPrintable(qt_error_string()));
        MainWindow* w = FreshWindow();
        w->edSplitFile->setText(file);
        w->cbSplitSame->setChecked(false);

        w->pmSize->setCurrentIndex(0); // bytes
        // With the 5000-byte file, 2000-byte pieces give 2000 + 2000 + 1000, which is the three
        // pieces checked below.
        w->edSize->setText(QStringLiteral("2000"));

        QAccessibleInterface* pieces = QAccessible::queryAccessibleInterface(w->stPieceInfo);
        // The figure lines read exactly what they show as their name and say what the figure is in
        // their Description.
        QCOMPARE(pieces->text(QAccessible::Name), w->stPieceInfo->text());
        QVERIFY2(
            w->stPieceInfo->text().contains(QStringLiteral("3 pieces")), qPrintable(w->stPieceInfo->text()));
        QCOMPARE(pieces->text(QAccessible::Description), QStringLiteral("Number of pieces"));

        QAccessibleInterface* size = QAccessible::queryAccessibleInterface(w->stSizeInfo);
        QCOMPARE(size->text(QAccessible::Description), QStringLiteral("Size of the file to split"));
        QCOMPARE(size->text(QAccessible::Name), w->stSizeInfo->text());
        // The percentage labels read back whatever text was set on them, with nothing added.
        for (QLabel* percent : {w->stSplitPer, w->stJoinPer}) {
            percent->setText(QStringLiteral("40%"));
            QCOMPARE(QAccessible::queryAccessibleInterface(percent)->text(QAccessible::Name),
                QStringLiteral("40%"));
        }
    }

    // A label is read with its field; the copy buffer reads "4 MB", and follows the
    // slider; the lines between the panes are separators.
    void labelsValuesAndSeparators()
    {
        MainWindow* w = FreshWindow();
        // Each pair is a label and the field it names; both the QLabel buddy and the accessible
        // Label relation must point the same way.
        const QList<QPair<QLabel*, QWidget*>> buddies {{w->StaticText1, w->edSplitFile},
            {w->StaticText3, w->edSize}, {w->StaticText2, w->edJoinFile}, {w->StaticText4, w->sliderBuffer}};
        for (const auto& [label, field] : buddies) {
            QCOMPARE(label->buddy(), field);
            bool labelled = false;
            QAccessibleInterface* fieldInterface = QAccessible::queryAccessibleInterface(field);
            // Any one of the field's Label relations pointing to the label is enough.
            for (const auto& relation : fieldInterface->relations(QAccessible::Label))
                labelled = labelled || relation.first->object() == label;
            QVERIFY2(labelled, qPrintable(field->objectName()));
        }

        QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(w->sliderBuffer);
        QCOMPARE(slider->role(), QAccessible::Slider);
        // A fresh window's buffer slider reads its value with its unit.
        QCOMPARE(slider->text(QAccessible::Value), QStringLiteral("4 MB"));
        QVERIFY(slider->valueInterface());
        // The numeric value carries no unit, only the plain number.
        QCOMPARE(slider->valueInterface()->currentValue().toInt(), 4);
        // Moving the slider to 24 must update the Value text, the Description and the stMB label
        // together.
        w->sliderBuffer->setValue(24);
        QCOMPARE(slider->text(QAccessible::Value), QStringLiteral("24 MB"));
        QCOMPARE(slider->text(QAccessible::Description), QStringLiteral("24 MB"));
        QCOMPARE(w->stMB->text(), QStringLiteral("24 MB")); // what the window shows

        for (QFrame* line : {w->Separator1, w->Separator2}) {
            QAccessibleInterface* separator = QAccessible::queryAccessibleInterface(line);
            QCOMPARE(separator->role(), QAccessible::Separator);
            // A separator must still carry a non-empty name, so that it is announced as more than
            // a bare line.
            QVERIFY(!separator->text(QAccessible::Name).isEmpty());
        }
    }
};

// The full GUI main, unlike the stream test's GUI-less one, because these tests create and show
// windows.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
