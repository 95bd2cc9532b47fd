#pragma once

// Handing work over to the desktop: the file manager, a PDF viewer, the browser and
// the mail program. Paths go to other programs as URLs or argument lists only.

#include <QString>
#include <QUrl>

// Selects the item in the file manager (org.freedesktop.FileManager1.ShowItems),
// or opens its folder where no file manager answers. When report is true, failures
// show "The file does not exist." or "Unable to display file in Finder.".
void ShowFileInFinder(const QString& path, bool report);
// Opens the folder in the file manager. When report is true, failures show
// "No folder name was specified." or "The folder does not exist.".
void ShowFolderInFinder(const QString& path, bool report);
// Opens the document with a PDF viewer when one is installed, else with its default
// application. Shows nothing.
void OpenWithPreview(const QString& path);
// Opens the user guide "help.pdf" of the resources folder.
void DoHelp();
// Opens an address (web page, mailto:) with the desktop's default program.
void ShowURL(const QUrl& url);
// Opens a folder in the file manager after a split or join (no message).
void OpenFolderAfterRun(const QString& path);

// Test seam: while installed, every hand-over goes to it instead of the desktop.
// Each returns true when the desktop accepted the request.
class DesktopLauncher {
public:
    virtual ~DesktopLauncher() = default;
    virtual bool SelectInFileManager(const QString& path) = 0;
    virtual bool OpenUrl(const QUrl& url) = 0;
    virtual bool OpenWithApplication(const QString& program, const QString& path) = 0;
    virtual QString FindApplication(const QString& name) = 0;
};
DesktopLauncher* SetDesktopLauncher(DesktopLauncher* launcher);
