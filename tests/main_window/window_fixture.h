#pragma once

// Shared set-up for the main window's tests: a fresh preferences file, a window on
// the first-run settings, and checks that nothing is left open.

#include "main_window/choosers.h"
#include "main_window/main_window.h"
#include "settings/pref_keys.h"
#include "settings/prefs_file.h"
#include "support/test_files.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <QTest>

namespace WindowTest {

using namespace TestFiles;

inline void RemovePrefsFile()
{
    const QString path = PrefFileName();
    if (!path.isEmpty())
        QFile::remove(path);
}

// A main window opened on the first-run preferences and shown.
inline MainWindow* FreshWindow()
{
    delete MainWindow::Existing();
    RemovePrefsFile();
    WriteFirstRunDefaults();
    MainWindow* window = MainWindow::Instance();
    window->show();
    return window;
}

inline bool NoWindowLeftOpen()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            return false;
    }
    return true;
}

// Closes every window and forgets queued chooser answers; true when, shortly after,
// no window is left open.
inline bool CloseEverything()
{
    delete MainWindow::Existing();
    for (QWidget* widget : QApplication::topLevelWidgets())
        widget->close();
    ClearChooserAnswers();
    return QTest::qWaitFor(NoWindowLeftOpen);
}

} // namespace WindowTest
