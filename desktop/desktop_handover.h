#pragma once

// Handing work over to the desktop: the file manager, a PDF viewer, the browser and
// the mail program. Paths go to other programs as URLs or argument lists only, and a
// desktop that does not answer (no file manager, no session bus, no browser) never
// stops the program: it ends in a message or, where there is none, in nothing.

#include <QString>
#include <QStringList>
#include <QUrl>

namespace Handover {

// Whether a hand-over that fails tells the user.
enum class Report { Quietly, ToUser };

// Selects the item in the file manager (org.freedesktop.FileManager1.ShowItems),
// or opens its folder where no file manager answers. Any existing item is accepted,
// a folder included. Reported to the user, failures show "The file does not exist."
// or, when neither the file manager nor the folder could be reached, "Unable to
// display file in Finder.".
void ShowFileInFinder(const QString& path, Report report);
// Opens the folder in the file manager. Reported to the user, failures show
// "No folder name was specified.", "The folder does not exist." or, when no file
// manager opened it, "Unable to display file in the file manager.".
void ShowFolderInFinder(const QString& path, Report report);
// Opens the document with a PDF viewer when one is installed, else with its default
// application. Shows nothing.
void OpenWithPreview(const QString& path);
// Opens the user guide "help.pdf" of the resources folder; reports a missing guide
// and a guide that could not be opened with ErrorMsg.
void DoHelp();
// Opens an address (web page, mailto:) with the desktop's default program.
void ShowURL(const QUrl& url);
// Opens a folder in the file manager after a split or join; anything but an existing
// folder is passed over without a message.
void OpenFolderAfterRun(const QString& path);
// The Help menu's Website command: the maker's website in the default browser.
void HelpWebsite();

// Runs the desktop's opener program (xdg-open) on an address and returns its verdict:
// false when it would not start or ended with a failure (no program for the address),
// true when it ended well or is still running after a moment (it shows the item
// itself). Never waits longer than a few seconds.
bool RunOpener(const QString& program, const QUrl& url);

// The PDF viewers OpenWithPreview looks for, in the order it prefers them.
const QStringList& PdfViewerNames();
// The user guide DoHelp opens: ResourceFile("help.pdf") unless a test set another.
QString UserGuideFile();

// The desktop's own word for its file manager in the texts: "Finder" on macOS, "the
// file manager" elsewhere ("Open location in the file manager").
QString FileManagerName();

} // namespace Handover

// Test seam: while installed, every hand-over goes to it instead of the desktop.
// Each returns true when the desktop accepted the request.
class DesktopLauncher {
public:
    virtual ~DesktopLauncher() = default;
    // Selects the item (absolute path) in the file manager and brings it to the front.
    virtual bool SelectInFileManager(const QString& path) = 0;
    // Opens an address with its default program (a file: URL with its default application).
    virtual bool OpenUrl(const QUrl& url) = 0;
    // Starts program with the one argument path, detached from this program.
    virtual bool OpenWithApplication(const QString& program, const QString& path) = 0;
    // The full path of an installed program by its name, or empty when there is none.
    virtual QString FindApplication(const QString& name) = 0;
};
namespace Handover {
// Installs a launcher (nullptr restores the desktop); returns the previous one.
DesktopLauncher* SetDesktopLauncher(DesktopLauncher* launcher);
// Test seam: makes DoHelp open another file (empty restores the resources folder's
// "help.pdf"); returns the previous setting.
QString SetUserGuideFile(const QString& path);
} // namespace Handover
