#pragma once

// Shared set-up for the main window's tests: a fresh preferences file, a temporary
// folder with files of known content, and checks that nothing is left open.

#include "main_window/choosers.h"
#include "main_window/main_window.h"
#include "settings/pref_keys.h"
#include "settings/sup_prefs.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <QTest>

namespace WindowTest {

// Bytes whose value depends on their offset, so a misplaced range shows.
inline QByteArray Pattern(qint64 size, int seed = 0)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 4093 + seed) & 0xff);
    return data;
}

inline bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
