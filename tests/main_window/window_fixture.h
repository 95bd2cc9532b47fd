#pragma once

// Shared set-up for the main window's tests: a fresh preferences file, a window on
// the first-run settings, and checks that nothing is left open.

#include "engine/runs/copy_run.h"
#include "main_window/choosers.h"
#include "main_window/main_window.h"
#include "settings/pref_keys.h"
#include "settings/prefs_file.h"
#include "support/test_files.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <memory>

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

// Presses `stop` while the window's next run is provably in the middle of its copy:
// the copy's thread is held at its first progress point until `whileHeld` has run
// and the click has been made on the window's thread. No timer, no race.
inline void StopAtFirstProgress(MainWindow* window, QPushButton* stop, std::function<void()> whileHeld = {})
{
    QObject::connect(
        window, &MainWindow::RunStarted, window,
        [=](CopyRun* run) {
            auto held = std::make_shared<bool>(false); // touched by the copy's thread only
            run->SetCheckpoint([=](int) {
                if (*held)
                    return;
                *held = true;
                QMetaObject::invokeMethod(
                    window,
                    [=] {
                        if (whileHeld)
                            whileHeld();
                        stop->click();
                    },
                    Qt::BlockingQueuedConnection);
            });
        },
        Qt::SingleShotConnection);
}

} // namespace WindowTest
