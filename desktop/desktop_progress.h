#pragma once

// A run's progress and end, shown outside the window: the taskbar or dock entry's
// progress (the com.canonical.Unity.LauncherEntry signal, which KDE Plasma's task
// manager, Ubuntu's dock and Plank read) and a desktop notification
// (org.freedesktop.Notifications). Both are sent without waiting for an answer:
// without a session bus or a listener nothing happens, and nothing waits.

#include <QString>

// Shows `fraction` (0 to 1) on the program's taskbar entry.
void ShowTaskbarProgress(double fraction);
// Takes the progress off the taskbar entry.
void ClearTaskbarProgress();
// A desktop notification with the program's name as its title.
void NotifyDesktop(const QString& sentence);

// Test seam: while installed, the calls above go to it instead of the session bus.
class DesktopProgressSink {
public:
    virtual ~DesktopProgressSink() = default;
    virtual void TaskbarProgress(double fraction, bool visible) = 0;
    virtual void Notification(const QString& title, const QString& body) = 0;
};
// Installs a sink (nullptr restores the session bus); returns the previous one.
DesktopProgressSink* SetDesktopProgressSink(DesktopProgressSink* sink);
