// The path fields (checks, colours, help tags, same-place folders, drops, choosers),
// the menus and the keys of the main window.

#include "support/recorders.h"
#include "window_fixture.h"

#include "main_window/choosers.h"
#include "main_window/path_field.h"
#include "support/modal_driver.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

using namespace WindowTest;

namespace {

// The two text colours a path field's check gives: black for a path of the right kind, dark red
// for anything else.
const QColor kBlack(0, 0, 0);
const QColor kDarkRed(212, 0, 0);

// The check's verdict is read from the Text role of the field's palette, which is where the
// field's colour is set.
QColor TextColour(const QLineEdit* field)
{
    return field->palette().color(QPalette::Text);
}

// Sends a drag-enter and then a drop at the field's centre, carrying two URLs; the second one does
// not exist, so the tests show that only the first URL is taken.
void Drop(QWidget* field, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(QStringLiteral("/second/item"))});
    const QPointF at(field->width() / 2.0, field->height() / 2.0);
    // The enter event comes first because a widget takes a drop only after it has accepted the
    // drag entering it.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
}

} // namespace

class TestPathFieldsMenus : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    MainWindow* w = nullptr;
    // Its name holds an en dash, accented letters and a newline, so every path check has to handle
    // non-ASCII text and control characters.
    QString m_file; // an existing file with an awkward name
    QString m_folder; // an existing folder

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Each test gets a new temporary folder and a fresh main window, so no field text or option
    // carries over from the test before.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Mappe ü")));
        m_folder = m_dir->filePath(QStringLiteral("Mappe ü"));
        m_file = m_folder + QStringLiteral("/Film – été\nzwei.mov");
        // 3000 bytes; the drops test expects the size line of exactly this length.
        QVERIFY2(WriteFile(m_file, Pattern(3000)), qPrintable(qt_error_string()));
        w = FreshWindow();
    }

    void cleanup()
    {
        // The pointer is cleared before the windows are closed, so the stale window is never used
        // after CloseEverything.
        w = nullptr;
        // Resetting the QTemporaryDir deletes the folder and everything the test wrote into it.
        m_dir.reset();
        QVERIFY(CloseEverything());
    }

    void coloursAndHelpTags_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("validAsFile");
        QTest::addColumn<bool>("validAsFolder");
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("file") << "$FILE" << true << false;
        QTest::newRow("folder") << "$FOLDER" << false << true;
        QTest::newRow("folder with separator") << "$FOLDER/" << false << true;
        QTest::newRow("missing") << "$FOLDER/none" << false << false;
        // A relative name is red in both kinds of field, even though a folder of that name exists
        // inside the test folder.
        QTest::newRow("relative") << "Mappe ü" << false << false;
    }

    void coloursAndHelpTags()
    {
        QFETCH(QString, text);
        QFETCH(bool, validAsFile);
        QFETCH(bool, validAsFolder);
        // The tokens are replaced here and not in the data function, because m_file and m_folder
        // are only set by init, which runs after the data function.
        text.replace(QLatin1String("$FILE"), m_file).replace(QLatin1String("$FOLDER"), m_folder);
        // With the same-place options off, setting a file field does not write into its folder
        // field, so the two kinds of field are checked on their own.
        w->cbSplitSame->setChecked(false);
        w->cbJoinSame->setChecked(false);
        for (QLineEdit* field :
            {static_cast<QLineEdit*>(w->edSplitFile), static_cast<QLineEdit*>(w->edJoinFile)}) {
            // Setting "x" first makes the next setText a real change even for the empty row, so
            // the check and the tooltip update run for every row.
            field->setText(QStringLiteral("x"));
            field->setText(text);
            QCOMPARE(TextColour(field), validAsFile ? kBlack : kDarkRed);
            // The tooltip repeats the whole text, so a path too long for the field can still be
            // read.
            QCOMPARE(field->toolTip(), text);
        }
        for (QLineEdit* field :
            {static_cast<QLineEdit*>(w->edSplitFolder), static_cast<QLineEdit*>(w->edJoinFolder)}) {
            field->setText(QStringLiteral("x"));
            field->setText(text);
            QCOMPARE(TextColour(field), validAsFolder ? kBlack : kDarkRed);
            QCOMPARE(field->toolTip(), text);
        }
    }

    // The first text, a, does not exist, so it is red; typing b gives ab, which exists, so it
    // turns black; typing c gives abc, which is red again, showing the check runs on every
    // keystroke.
    void typingRecoloursAtEveryKeystroke()
    {
        const QString path = m_dir->filePath(QStringLiteral("ab"));
        QVERIFY2(WriteFile(path, "x"), qPrintable(qt_error_string()));
        w->cbSplitSame->setChecked(false);
        w->edSplitFile->setText(m_dir->filePath(QStringLiteral("a")));
        QCOMPARE(TextColour(w->edSplitFile), kDarkRed);
        w->activateWindow();
        w->edSplitFile->setFocus();
        // The cursor goes to the end without selecting, so the typed keys append instead of
        // replacing the text.
        w->edSplitFile->end(false);
        QTest::keyClicks(w->edSplitFile, QStringLiteral("b"));
        QCOMPARE(TextColour(w->edSplitFile), kBlack);
        QTest::keyClicks(w->edSplitFile, QStringLiteral("c"));
        QCOMPARE(TextColour(w->edSplitFile), kDarkRed);
    }

    void samePlaceFolders()
    {
        // Typed file with the option on: the folder without its separator; the split
        // pane also empties the size.
        w->cbSplitSame->setChecked(true);
        w->edSize->setText(QStringLiteral("1"));
        w->edSplitFile->setText(m_file);
        QCOMPARE(w->edSplitFolder->text(), m_folder);
        QCOMPARE(w->edSize->text(), QString());

        // The join pane follows its file in the same way, but leaves the size field alone: 7
        // stays.
        w->cbJoinSame->setChecked(true);
        w->edSize->setText(QStringLiteral("7"));
        w->edJoinFile->setText(m_file);
        QCOMPARE(w->edJoinFolder->text(), m_folder);
        QCOMPARE(w->edSize->text(), QStringLiteral("7"));

        // Checking the option: the folder with its separator.
        w->cbSplitSame->setChecked(false);
        w->edSplitFolder->setText(QStringLiteral("/elsewhere"));
        w->cbSplitSame->setChecked(true);
        QCOMPARE(w->edSplitFolder->text(), m_folder + QLatin1Char('/'));
        // Unchecking never changes it; a red or folder path does not fill it.
        w->cbSplitSame->setChecked(false);
        QCOMPARE(w->edSplitFolder->text(), m_folder + QLatin1Char('/'));
        // A folder typed into the file field is red, so checking the option leaves the folder
        // field as it was.
        w->edSplitFile->setText(m_folder);
        w->edSplitFolder->setText(QStringLiteral("/kept"));
        w->cbSplitSame->setChecked(true);
        QCOMPARE(w->edSplitFolder->text(), QStringLiteral("/kept"));
    }

    void fileInRootFolder()
    {
        // On a POSIX system the root folder is "/", not the empty text.
        const QString root = QDir::rootPath();
        w->cbSplitSame->setChecked(true);
        // QDir::Files lists only plain files, so the entry used below is a file, which the
        // same-place rule accepts.
        const QStringList entries = QDir(root).entryList(QDir::Files);
        if (entries.isEmpty())
            QSKIP("no file in the root folder to point at");
        w->edSplitFile->setText(root + entries.first());
        QCOMPARE(w->edSplitFolder->text(), root);
    }

    void drops()
    {
        w->cbSplitSame->setChecked(true);
        w->edSize->setText(QStringLiteral("9"));
        // The dropped file fills the split field, fills its folder because the option is on, and
        // clears the size typed before.
        Drop(w->edSplitFile, m_file);
        QCOMPARE(w->edSplitFile->text(), m_file);
        QCOMPARE(w->edSplitFolder->text(), m_folder);
        QCOMPARE(w->edSize->text(), QString());
        // 3000 bytes is shown as 3 KB (3000 / 1024 ≈ 2.93 rounded) and as 0 MB and 0 GB.
        QCOMPARE(w->stSizeInfo->text(), QStringLiteral("3,000 Bytes, 3 KB, 0 MB , 0 GB"));
        QVERIFY(w->stSizeInfo->isVisible());

        // A folder dropped on a file field goes in, red; a file on a folder field is ignored.
        Drop(w->edJoinFile, m_folder);
        QCOMPARE(w->edJoinFile->text(), m_folder);
        QCOMPARE(TextColour(w->edJoinFile), kDarkRed);
        w->cbJoinSame->setChecked(true);
        w->edJoinFolder->setText(QStringLiteral("/before"));
        // A file dropped on a folder field is refused: the text stays "/before" and the same-place
        // option stays on.
        Drop(w->edJoinFolder, m_file);
        QCOMPARE(w->edJoinFolder->text(), QStringLiteral("/before"));
        QVERIFY(w->cbJoinSame->isChecked());
        // A folder dropped on a folder field goes in and clears the same-place option.
        Drop(w->edJoinFolder, m_folder);
        QCOMPARE(w->edJoinFolder->text(), m_folder);
        QVERIFY(!w->cbJoinSame->isChecked());
        w->edJoinFile->setText(m_file);
        // After the drop the folder field no longer follows the file field; the text here only
        // happens to match, because the file lies in m_folder.
        QCOMPARE(w->edJoinFolder->text(), m_folder); // no longer follows, but same text
        Drop(w->edSplitFolder, m_dir->path());
        QCOMPARE(w->edSplitFolder->text(), m_dir->path());
        QVERIFY(!w->cbSplitSame->isChecked());
    }

    void choosers()
    {
        // Cancel changes nothing.
        QueueChooserAnswer(QString());
        w->btnSplitFile->click();
        QCOMPARE(w->edSplitFile->text(), QString());

        // The file chooser always empties the size, same-place option or not.
        w->cbSplitSame->setChecked(false);
        w->edSize->setText(QStringLiteral("3"));
        QueueChooserAnswer(m_file);
        w->btnSplitFile->click();
        QCOMPARE(w->edSplitFile->text(), m_file);
        QCOMPARE(w->edSize->text(), QString());
        QVERIFY(w->stSizeInfo->isVisible());

        QueueChooserAnswer(m_file);
        w->btnJoinFile->click();
        QCOMPARE(w->edJoinFile->text(), m_file);

        w->cbJoinSame->setChecked(true);
        QueueChooserAnswer(m_dir->path());
        w->btnJoinFolder->click();
        QCOMPARE(w->edJoinFolder->text(), m_dir->path());
        QVERIFY(!w->cbJoinSame->isChecked());
        // A file given to a folder chooser is refused, so the field never takes the file's path.
        QueueChooserAnswer(m_file); // not a folder: ignored
        w->btnSplitFolder->click();
        QVERIFY(w->edSplitFolder->text() != m_file);
    }

    void choosersTitledAndOpenInTheFieldsFolder_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        // Names which path init has made for the field: "missing" is two levels below the test
        // folder, and none of them exists.
        QTest::addColumn<QString>("text"); // "file", "folder", "missing" or empty
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("opensIn"); // "folder" or "home"

        QTest::newRow("file to split") << "btnSplitFile"
                                       << "edSplitFile"
                                       << "file"
                                       << "Choose the file to split"
                                       << "folder";
        QTest::newRow("first piece, empty field") << "btnJoinFile"
                                                  << "edJoinFile"
                                                  << ""
                                                  << "Choose the first piece to join"
                                                  << "home";
        QTest::newRow("folder for the pieces") << "btnSplitFolder"
                                               << "edSplitFolder"
                                               << "folder"
                                               << "Choose the folder for the pieces"
                                               << "folder";
        QTest::newRow("joined file's folder, missing") << "btnJoinFolder"
                                                       << "edJoinFolder"
                                                       << "missing"
                                                       << "Choose the folder for the joined file"
                                                       << "home";
    }

    // The real dialogs, answered with Cancel: each says what it is for and opens where
    // the field points, else in the home folder.
    void choosersTitledAndOpenInTheFieldsFolder()
    {
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, opensIn);

        w->cbSplitSame->setChecked(false);
        w->cbJoinSame->setChecked(false);
        // Buttons and fields are looked up by object name, so a renamed control makes this QVERIFY
        // fail rather than crash.
        auto* edit = w->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        if (text == QLatin1String("file"))
            edit->setText(m_file);
        else if (text == QLatin1String("folder"))
            edit->setText(m_folder);
        else if (text == QLatin1String("missing"))
            edit->setText(m_dir->filePath(QStringLiteral("gone/deeper")));
        QString shownTitle;
        QString shownFolder;
        // The handler records the dialog's title and, for a file dialog, its folder, then rejects
        // it; driver.Problem() supplies the failure text if the run goes wrong.
        ModalDriver driver({[&](QDialog* dialog) {
            shownTitle = dialog->windowTitle();
            // Only a QFileDialog has a directory; any other dialog leaves shownFolder empty, which
            // then fails the comparison.
            if (auto* chooser = qobject_cast<QFileDialog*>(dialog))
                shownFolder = chooser->directory().absolutePath();
            dialog->reject();
        }});
        QVERIFY2(driver.Run([&] { w->findChild<QPushButton*>(button)->click(); }), driver.Problem());
        QCOMPARE(shownTitle, title);
        // A field with a missing path or no text opens the chooser in the home folder; a field
        // pointing at a file or folder opens it in m_folder.
        QCOMPARE(shownFolder, opensIn == QLatin1String("home") ? QDir::homePath() : m_folder);
    }

    void menuKeysPopUpTheEditMenu_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("how");
        // Five text fields, each tried in three ways, give 15 rows.
        for (const char* field : {"edSplitFile", "edSize", "edSplitFolder", "edJoinFile", "edJoinFolder"}) {
            for (const char* how : {"Menu key", "Shift+F10", "keyboard menu event"})
                QTest::addRow("%s, %s", field, how) << QString::fromLatin1(field) << QString::fromLatin1(how);
        }
    }

    // The Menu key and Shift+F10 show the window's Edit menu, never Qt's own, in every
    // text field; so does the menu request a platform sends for the Menu key.
    void menuKeysPopUpTheEditMenu()
    {
        QFETCH(QString, field);
        QFETCH(QString, how);
        w->activateWindow();
        // The window must be active before the keys are sent, or they would not reach the focused
        // field.
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto* edit = w->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        edit->setText(QStringLiteral("/tmp"));
        edit->setFocus();
        if (how == QLatin1String("Menu key")) {
            QTest::keyClick(edit, Qt::Key_Menu);
        } else if (how == QLatin1String("Shift+F10")) {
            QTest::keyClick(edit, Qt::Key_F10, Qt::ShiftModifier);
        } else {
            // A context menu request with the Keyboard reason, at a point inside the field, is
            // what the platform sends when the Menu key is pressed.
            QContextMenuEvent request(
                QContextMenuEvent::Keyboard, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(edit, &request);
        }
        // QTRY_VERIFY keeps waiting, because the menu may appear only after queued events have
        // been handled.
        QTRY_VERIFY(w->EditMenu->isVisible());
        // Counting the visible top-level menus proves that exactly one is shown: the window's Edit
        // menu, with no standard line-edit menu beside it.
        int menusShown = 0;
        for (const QWidget* top : QApplication::topLevelWidgets())
            menusShown += qobject_cast<const QMenu*>(top) && top->isVisible() ? 1 : 0;
        QCOMPARE(menusShown, 1);
        // Either the open menu has taken the focus, or the field has kept the window's focus; both
        // count as correct.
        QCOMPARE(QApplication::focusWidget() == w->EditMenu || w->focusWidget() == edit, true);
        QVERIFY(w->EditSelectAll->isEnabled()); // the items act on this field
        // The menu is hidden so the next row starts with no popup open.
        w->EditMenu->hide();
    }

    void menuTextsAndShortcuts()
    {
        // The menu bar holds exactly two entries, the Edit and Help menus.
        QCOMPARE(w->MenuBar1->actions().size(), 2);
        QCOMPARE(w->EditMenu->title(), QStringLiteral("&Edit"));
        QCOMPARE(w->HelpMenu->title(), QStringLiteral("&Help"));
        QStringList edit;
        // Separators are written as "-" and every other item as "text|shortcut"; Delete has no
        // shortcut, so it reads "&Delete|".
        for (QAction* a : w->EditMenu->actions())
            edit << (a->isSeparator() ? QStringLiteral("-")
                                      : a->text() + QLatin1Char('|') + a->shortcut().toString());
        QCOMPARE(edit,
            (QStringList {QStringLiteral("&Undo|Ctrl+Z"), QStringLiteral("-"), QStringLiteral("Cu&t|Ctrl+X"),
                QStringLiteral("&Copy|Ctrl+C"), QStringLiteral("&Paste|Ctrl+V"), QStringLiteral("&Delete|"),
                QStringLiteral("Select &All|Ctrl+A")}));
        QStringList help;
        for (QAction* a : w->HelpMenu->actions())
            help << a->text();
        QCOMPARE(help,
            (QStringList {QStringLiteral("&User guide"), QStringLiteral("&Website"),
                QStringLiteral("About Brackenhold's Sundra")}));
        // Quit uses the platform's standard key sequence rather than a fixed one.
        QCOMPARE(w->FileQuit->shortcut(), QKeySequence(QKeySequence::Quit));
    }

    void contextualClickPopsUpTheEditMenu()
    {
        w->activateWindow();
        // A left click only focuses the field; the menu must not open.
        QTest::mouseClick(w->edJoinFolder, Qt::LeftButton);
        QVERIFY(!w->EditMenu->isVisible());
        QTest::mousePress(w->edJoinFolder, Qt::RightButton);
        QTRY_VERIFY(w->EditMenu->isVisible());
        // The seven actions are six items and one separator, as menuTextsAndShortcuts lists them.
        QCOMPARE(w->EditMenu->actions().size(), 7);
        w->EditMenu->hide();
        // The button is released only after the menu is hidden, so the release cannot act on a
        // menu item.
        QTest::mouseRelease(w->edJoinFolder, Qt::RightButton);
    }

    void editCommandsActOnTheFocusedField()
    {
        w->cbJoinSame->setChecked(false);
        w->edJoinFolder->setText(m_folder + QStringLiteral("/none"));
        QCOMPARE(TextColour(w->edJoinFolder), kDarkRed);
        w->activateWindow();
        w->edJoinFolder->setFocus();
        // The selection starts at m_folder's length and runs for 5 characters, which is exactly
        // "/none".
        w->edJoinFolder->setSelection(m_folder.size(), 5);
        w->EditCopy->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("/none"));
        // Deleting the selection leaves m_folder, which exists; the colour turning black shows the
        // path check also runs after an edit made through the menu.
        w->EditClear->trigger();
        QCOMPARE(w->edJoinFolder->text(), m_folder);
        QCOMPARE(TextColour(w->edJoinFolder), kBlack); // the check ran
        w->EditClear->trigger(); // nothing selected: nothing deleted
        QCOMPARE(w->edJoinFolder->text(), m_folder);
        w->EditSelectAll->trigger();
        QCOMPARE(w->edJoinFolder->selectedText(), m_folder);
    }

    void controlWHidesWithoutClosing()
    {
        // With Remember on, the check below shows that hiding the window still writes nothing to
        // the preferences file.
        w->cbRemember->setChecked(true);
        w->edSplitFile->setText(m_file);
        const QByteArray prefsBefore = ReadFile(PrefFileName());
        // The keys go through the window, as the desktop delivers them, and work
        // whatever control has the focus, the unit pop-up too.
        for (QWidget* focus : {static_cast<QWidget*>(w->edSize), static_cast<QWidget*>(w->pmSize)}) {
            w->show();
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w));
            focus->setFocus();
            // The key is sent to the window handle, not to the focused control, so it reaches the
            // program the way the desktop delivers it.
            QTest::keyClick(w->windowHandle(), Qt::Key_W, Qt::ControlModifier);
            QVERIFY2(!w->isVisible(), qPrintable(focus->objectName()));
            // After hiding, the same window is still the one that exists, so it can be shown again
            // with its field text kept, as checked below.
            QCOMPARE(MainWindow::Existing(), w);
            QCOMPARE(ReadFile(PrefFileName()), prefsBefore);
        }
        w->show();
        QCOMPARE(w->edSplitFile->text(), m_file);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->pmSize->setFocus();
        // Control+M minimises: a hidden window would have no taskbar entry to come back by.
        QTest::keyClick(w->windowHandle(), Qt::Key_M, Qt::ControlModifier);
        QVERIFY(w->windowState() & Qt::WindowMinimized);
    }

    // Each Edit item is there only when it applies: nothing without a focused field or
    // during a run, Cut, Copy and Delete with a selection, Paste with text to paste,
    // Undo with something to undo.
    void editItemsFollowTheFocus()
    {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QApplication::clipboard()->clear();
        // The focus is on a button, not a text field, so every Edit item must be off.
        w->btnSplit->setFocus();
        for (QAction* item :
            {w->EditUndo, w->EditCut, w->EditCopy, w->EditPaste, w->EditClear, w->EditSelectAll})
            QVERIFY2(!item->isEnabled(), qPrintable(item->objectName()));
        w->edSplitFolder->setFocus();
        w->edSplitFolder->setText(QStringLiteral("/tmp"));
        QVERIFY(w->EditSelectAll->isEnabled());
        // Cut stays off because nothing is selected, and Paste stays off because the clipboard was
        // cleared at the start.
        QVERIFY(!w->EditCut->isEnabled() && !w->EditPaste->isEnabled());
        w->edSplitFolder->selectAll();
        QVERIFY(w->EditCut->isEnabled() && w->EditCopy->isEnabled() && w->EditClear->isEnabled());
        QApplication::clipboard()->setText(QStringLiteral("/home"));
        QVERIFY(w->EditPaste->isEnabled());
        // Typing replaces the selected "/tmp", which gives Undo something to undo.
        QTest::keyClick(w->edSplitFolder, Qt::Key_X);
        QVERIFY(w->EditUndo->isEnabled());
        // While the controls are locked, Paste and Select All go off even though the field still
        // has text and the clipboard has some.
        w->DisableControls(true);
        QVERIFY(!w->EditPaste->isEnabled() && !w->EditSelectAll->isEnabled());
        w->DisableControls(false);
    }
};

QTEST_MAIN(TestPathFieldsMenus)
#include "tst_path_fields_menus.moc"
