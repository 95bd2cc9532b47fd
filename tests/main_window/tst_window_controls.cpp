// The main window as it opens on the first-run settings: every control with its
// kind, place, caption, help tag and state; the order Tab goes through them; and the
// desktop calls of the ".." buttons and the Help items.

#include "support/recorders.h"
#include "window_fixture.h"

#include "desktop/desktop_handover.h"
#include "main_window/path_field.h"
#include "support/desktop_fakes.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace WindowTest;

namespace {

// Checks the main window, as FreshWindow builds it, against the kControls table, one data row per
// control, comparing class name, geometry, caption, tooltip and a state string. CaptionOf and
// StateOf turn each widget into strings that match the table's columns. nothingElse and tabOrder
// check that the table and the expected tab list cover the central widget's direct children and
// nothing more. desktopCalls fills the four path fields, clicks every ".." button and triggers two
// Help actions, then reads the calls a FakeLauncher recorded. cleanup runs CloseEverything after
// every test and every data row, so each one starts from a fresh window.
struct ControlRow {
    const char* name;
    const char* kind;
    QRect geometry;
    const char* caption;
    const char* helpTag;
    const char* state;
};

// At the reference font, on the first-run settings.
const ControlRow kControls[] = {
    {"StaticText1", "QLabel", {20, 8, 100, 20}, "File to split", "", "shown"},
    {"stSizeInfo", "QLabel", {108, 8, 345, 20}, "", "", "hidden"},
    {"btnSplitFile", "QPushButton", {20, 30, 80, 20}, "File", "", "shown"},
    {"edSplitFile", "PathField", {108, 28, 303, 22}, "", "", "shown"},
    {"PushButton1", "QPushButton", {423, 28, 30, 20}, "..", "Open location in the file manager", "shown"},
    {"StaticText3", "QLabel", {20, 64, 61, 20}, "Split size", "", "shown"},
    {"edSize", "QLineEdit", {108, 63, 74, 22}, "", "", "shown"},
    {"pmSize", "QComboBox", {189, 64, 80, 20}, "Bytes", "", "shown"},
    {"stPieceInfo", "QLabel", {281, 62, 222, 20}, "pieces", "", "hidden"},
    {"cbSplitSame", "QCheckBox", {108, 96, 329, 20}, "Save to the same place as the file being split", "",
        "shown checked"},
    {"btnSplitFolder", "QPushButton", {20, 118, 80, 20}, "Save to", "", "shown"},
    {"edSplitFolder", "PathField", {108, 117, 303, 22}, "", "", "shown"},
    {"PushButton2", "QPushButton", {423, 118, 30, 20}, "..", "Open location in the file manager", "shown"},
    {"btnSplit", "QPushButton", {20, 154, 80, 20}, "Split", "Begin splitting the file", "shown"},
    {"stSplitPer", "QLabel", {108, 150, 43, 20}, "0", "", "hidden"},
    {"pbSplit", "QProgressBar", {163, 154, 198, 20}, "", "", "hidden"},
    {"btnSplitStop", "QPushButton", {373, 154, 80, 20}, "Stop", "", "hidden"},
    {"stRecovery", "QLabel", {108, 154, 106, 20}, "Recovery pieces:", "", "shown"},
    {"pmRecovery", "QComboBox", {220, 154, 70, 20}, "None",
        "Extra pieces from which a join rebuilds missing or damaged pieces, as many as there are recovery "
        "pieces.",
        "shown"},
    {"Separator1", "QFrame", {20, 183, 433, 15}, "", "", "shown"},
    {"StaticText2", "QLabel", {20, 203, 100, 20}, "File to join", "", "shown"},
    {"btnJoinFile", "QPushButton", {20, 227, 80, 20}, "File", "", "shown"},
    {"edJoinFile", "PathField", {108, 226, 303, 22}, "", "", "shown"},
    {"PushButton3", "QPushButton", {423, 227, 30, 20}, "..", "Open location in the file manager", "shown"},
    {"cbJoinSame", "QCheckBox", {108, 253, 308, 20}, "Save to the same place as the piece files", "",
        "shown checked"},
    {"btnJoinFolder", "QPushButton", {20, 277, 80, 20}, "Save to", "", "shown"},
    {"edJoinFolder", "PathField", {108, 276, 303, 22}, "", "", "shown"},
    {"PushButton4", "QPushButton", {423, 277, 30, 20}, "..", "Open location in the file manager", "shown"},
    {"cbDeletePieces", "QCheckBox", {24, 310, 209, 20}, "Delete piece files when done", "",
        "shown unchecked"},
    {"cbTrash", "QCheckBox", {239, 310, 115, 20}, "Send to Trash", "", "shown disabled checked"},
    {"btnJoin", "QPushButton", {20, 343, 80, 20}, "Join", "Begin joining the pieces", "shown"},
    {"stJoinPer", "QLabel", {108, 342, 43, 20}, "0", "", "hidden"},
    {"stJoinBusy", "QLabel", {108, 342, 253, 20}, "", "", "hidden"},
    {"pbJoin", "QProgressBar", {163, 343, 198, 20}, "", "", "hidden"},
    {"btnJoinStop", "QPushButton", {373, 343, 80, 20}, "Stop", "", "hidden"},
    {"Separator2", "QFrame", {20, 375, 433, 15}, "", "", "shown"},
    {"StaticText4", "QLabel", {20, 396, 80, 20}, "Copy buffer", "", "shown"},
    {"sliderBuffer", "QSlider", {108, 400, 146, 16}, "",
        "Higher values may result in faster split/join; the window answers and Stop works at once whatever "
        "the value",
        "shown"},
    {"stMB", "QLabel", {266, 396, 68, 20}, "4 MB", "", "shown"},
    {"cbRemember", "QCheckBox", {20, 422, 263, 20}, "Remember file and folder names", "", "shown unchecked"},
    {"cbOpen", "QCheckBox", {20, 442, 251, 20}, "Open folder location after split/join", "", "shown checked"},
    {"btnNotify", "QPushButton", {339, 442, 114, 20}, "Notify options...", "", "shown"},
};

// The words always come in the same order: visibility, then " disabled", then checked or
// unchecked. For example, cbTrash gives "shown disabled checked". isVisible also needs every
// ancestor to be visible, so a control reads as hidden whenever its window is not shown.
QString StateOf(const QWidget* control)
{
    QString state = QString::fromLatin1(control->isVisible() ? "shown" : "hidden");
    if (!control->isEnabled())
        state += QStringLiteral(" disabled");
    // Only checkable buttons get a third word. QCheckBox is checkable by default, and plain
    // QPushButtons are not, so "Split" stays just "shown".
    if (const auto* button = qobject_cast<const QAbstractButton*>(control); button && button->isCheckable())
        state += button->isChecked() ? QStringLiteral(" checked") : QStringLiteral(" unchecked");
    return state;
}

// QAbstractButton covers both push buttons and check boxes. A combo box reports its current item,
// so pmSize gives "Bytes". A progress bar, frame or slider matches no cast and gives an empty
// caption.
QString CaptionOf(const QWidget* control)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(control))
        return field->text();
    if (const auto* popup = qobject_cast<const QComboBox*>(control))
        return popup->currentText();
    return QString();
}

} // namespace

class TestWindowControls : public QObject {
    Q_OBJECT

private slots:
    // Sets a fixed default locale before any window is built, so any text that depends on the
    // locale is compared against the table's English.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // QVERIFY fails the test that just ran if CloseEverything reports that not everything was
    // closed.
    void cleanup() { QVERIFY(CloseEverything()); }

    // Each row is named after its control, so a failure names the widget. Only the index is
    // stored, and everyControl reads the row back from kControls.
    void everyControl_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kControls)); ++i)
            QTest::newRow(kControls[i].name) << i;
    }

    void everyControl()
    {
        QFETCH(int, row);
        const ControlRow& expected = kControls[row];
        MainWindow* w = FreshWindow();
        // findChild searches recursively by objectName. className() gives the most derived class
        // that has meta-object data, so a subclass such as PathField must report its own name for
        // the kind column to match.
        const auto* control = w->centralWidget()->findChild<QWidget*>(QLatin1String(expected.name));
        QVERIFY(control);
        QCOMPARE(QLatin1String(control->metaObject()->className()), QLatin1String(expected.kind));
        // Geometry is relative to the parent and compared to the exact pixel. The table holds the
        // values at the reference font, so another font size moves these numbers.
        QCOMPARE(control->geometry(), expected.geometry);
        QCOMPARE(CaptionOf(control), QString::fromUtf8(expected.caption));
        // An empty helpTag means the control must have no tooltip at all.
        QCOMPARE(control->toolTip(), QString::fromUtf8(expected.helpTag));
        QCOMPARE(StateOf(control), QString::fromUtf8(expected.state));
    }

    // No control beyond the table.
    void nothingElse()
    {
        MainWindow* w = FreshWindow();
        // Only direct QWidget children of the central widget are counted, and the table has 42
        // rows. A new control therefore needs a table row, or this test fails. Widgets nested
        // deeper are not counted here.
        QCOMPARE(w->centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(),
            qsizetype(std::size(kControls)));
    }

    void tabOrder()
    {
        MainWindow* w = FreshWindow();
        // The list has 27 names. It includes btnSplitStop and btnJoinStop even though they are
        // hidden, because the loop below never checks visibility. Labels and frames are absent
        // because Qt gives them NoFocus by default. The four ".." buttons come at the end, after
        // cbOpen.
        const QStringList expected {QStringLiteral("edSize"), QStringLiteral("pmSize"),
            QStringLiteral("btnSplitFile"), QStringLiteral("edSplitFile"), QStringLiteral("btnSplitFolder"),
            QStringLiteral("cbSplitSame"), QStringLiteral("edSplitFolder"), QStringLiteral("btnSplit"),
            QStringLiteral("pmRecovery"), QStringLiteral("btnSplitStop"), QStringLiteral("btnJoinFile"),
            QStringLiteral("edJoinFile"), QStringLiteral("btnJoinFolder"), QStringLiteral("cbJoinSame"),
            QStringLiteral("edJoinFolder"), QStringLiteral("cbDeletePieces"), QStringLiteral("cbTrash"),
            QStringLiteral("btnJoin"), QStringLiteral("btnJoinStop"), QStringLiteral("sliderBuffer"),
            QStringLiteral("cbRemember"), QStringLiteral("cbOpen"), QStringLiteral("PushButton1"),
            QStringLiteral("PushButton2"), QStringLiteral("PushButton3"), QStringLiteral("PushButton4"),
            QStringLiteral("btnNotify")};
        QStringList order;
        // The walk starts at edSize, the first expected name, and stops when the chain comes back
        // to it. This relies on Qt's focus chain being a closed ring that passes through edSize.
        QWidget* widget = w->edSize;
        do {
            // & binds tighter than &&, so this tests the TabFocus bit. StrongFocus has that bit
            // and ClickFocus does not. The parent check drops any widget that is not a direct
            // child of the central widget.
            if (widget->focusPolicy() & Qt::TabFocus && widget->parentWidget() == w->centralWidget())
                order << widget->objectName();
            widget = widget->nextInFocusChain();
        } while (widget != w->edSize);
        QCOMPARE(order, expected);
    }

    // The ".." buttons show their field's item in the file manager; the Help items open
    // the guide and the website.
    void desktopCalls()
    {
        // The directory and the files in it are removed when dir goes out of scope at the end of
        // the test.
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString file = dir.filePath(QStringLiteral("a.bin"));
        const QString first = dir.filePath(QStringLiteral("a.bin.001"));
        // a.bin and a.bin.001 are written to disk, so both reveal targets exist when their buttons
        // are clicked.
        QVERIFY(TestFiles::WriteFile(file, "x") && TestFiles::WriteFile(first, "x"));
        const QString guide = dir.filePath(QStringLiteral("help.pdf"));
        QVERIFY(TestFiles::WriteFile(guide, "%PDF-"));
        // SetUserGuideFile returns the previous guide path. It is put back at 201, before any
        // check that could end the test early, so the swapped guide never outlives this test.
        const QString previousGuide = Handover::SetUserGuideFile(guide);
        MainWindow* w = FreshWindow();
        w->cbSplitSame->setChecked(false);
        w->cbJoinSame->setChecked(false);
        w->edSplitFile->setText(file);
        w->edSplitFolder->setText(dir.path());
        w->edJoinFile->setText(first);
        w->edJoinFolder->setText(dir.path());
        // The message log is compared to an empty list below. That asserts that no message was
        // shown during the clicks and triggers.
        RecordingMessages messages;
        FakeLauncher launcher;
        for (QPushButton* reveal : {w->PushButton1, w->PushButton2, w->PushButton3, w->PushButton4})
            reveal->click();
        w->HelpUserguide->trigger();
        w->HelpWebsite->trigger();
        Handover::SetUserGuideFile(previousGuide);
        QCOMPARE(messages.log, QStringList());
        QCOMPARE(launcher.calls.size(), 6);
        QCOMPARE(launcher.calls.at(0), QStringLiteral("select ") + file);
        QCOMPARE(launcher.calls.at(1), QStringLiteral("open ") + QUrl::fromLocalFile(dir.path()).toString());
        QCOMPARE(launcher.calls.at(2), QStringLiteral("select ") + first);
        QCOMPARE(launcher.calls.at(3), QStringLiteral("open ") + QUrl::fromLocalFile(dir.path()).toString());
        // Only the end of the string is checked, so the guide's call passes whatever prefix the
        // launcher records before the path.
        QVERIFY2(launcher.calls.at(4).endsWith(guide), qPrintable(launcher.calls.at(4)));
        QCOMPARE(launcher.calls.at(5), QStringLiteral("open https://brackenhold.com/sundra"));
    }
};

// QTEST_MAIN supplies main and runs each private slot as a test. The .moc include is required
// because a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestWindowControls)

#include "tst_window_controls.moc"
