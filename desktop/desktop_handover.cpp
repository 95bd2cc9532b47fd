#include "desktop/desktop_handover.h"

#include "desktop/maker.h"
#include "messages/message_routines.h"
#include "text/path_parts.h"
#include "text/resource_path.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// The freedesktop file manager interface: ShowItems(as uris, s startupId) opens a
// window on each item's folder with the item selected, and raises the file manager.
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kFileManagerInterface = QStringLiteral("org.freedesktop.FileManager1");
const QString kShowItems = QStringLiteral("ShowItems");

// The call blocks the window while it waits: long enough for a running file manager
// (or one the bus starts) to answer, short enough that a silent one cannot hang us.
constexpr int kFileManagerTimeoutMs = 3000;

// The desktop itself.
class SystemLauncher final : public DesktopLauncher {
public:
    bool SelectInFileManager(const QString& path) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            kFileManagerService, kFileManagerPath, kFileManagerInterface, kShowItems);
        // No startup notification id of our own to pass on: the empty text.
        call << QStringList {QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    bool OpenWithApplication(const QString& program, const QString& path) override
    {
        return QProcess::startDetached(program, {path});
    }

    QString FindApplication(const QString& name) override { return QStandardPaths::findExecutable(name); }
};

DesktopLauncher* g_launcher = nullptr;
QString g_userGuide;

DesktopLauncher& Launcher()
{
    static SystemLauncher system;
    return g_launcher ? *g_launcher : system;
}

// The item a path field's text names. Only an absolute path names one: an empty or
// relative text gives an item that does not exist.
QFileInfo ItemNamedBy(const QString& text)
{
    if (!IsPathReference(text))
        return QFileInfo();
    // cleanPath drops a trailing separator, so the folder holding a folder is its parent.
    return QFileInfo(QDir::cleanPath(text));
}

// Opens the document with the first PDF viewer installed, and with its default
// application when there is none or it would not start. True when one of them took it.
bool OpenDocument(const QString& path)
{
    for (const QString& name : Handover::PdfViewerNames()) {
        const QString program = Launcher().FindApplication(name);
        if (program.isEmpty())
            continue;
        if (Launcher().OpenWithApplication(program, path))
            return true;
        break;
    }
    return Launcher().OpenUrl(QUrl::fromLocalFile(path));
}

} // namespace

namespace Handover {

void ShowFileInFinder(const QString& path, Report report)
{
    const QFileInfo item = ItemNamedBy(path);
    if (!item.exists()) {
        if (report == Report::ToUser)
            Messages::NotifyUser(QStringLiteral("The file does not exist."));
        return;
    }
    if (Launcher().SelectInFileManager(item.absoluteFilePath()))
        return;
    // No file manager answered: show the folder that holds the item instead.
    if (Launcher().OpenUrl(QUrl::fromLocalFile(item.absolutePath())))
        return;
    if (report == Report::ToUser)
        Messages::NotifyUser(QStringLiteral("Unable to display file in %1.").arg(FileManagerName()));
}

void ShowFolderInFinder(const QString& path, Report report)
{
    if (path.isEmpty()) {
        if (report == Report::ToUser)
            Messages::NotifyUser(QStringLiteral("No folder name was specified."));
        return;
    }
    const QFileInfo folder = ItemNamedBy(path);
    if (!folder.isDir()) {
        if (report == Report::ToUser)
            Messages::NotifyUser(QStringLiteral("The folder does not exist."));
        return;
    }
    Launcher().OpenUrl(QUrl::fromLocalFile(folder.absoluteFilePath()));
}

void OpenWithPreview(const QString& path)
{
    OpenDocument(path);
}

void DoHelp()
{
    const QFileInfo guide(UserGuideFile());
    if (!guide.isFile()) {
        Messages::ErrorMsg(QStringLiteral("User manual was not found, it is missing."));
        return;
    }
    if (!OpenDocument(guide.absoluteFilePath()))
        Messages::ErrorMsg(QStringLiteral("Unable to open the user manual."));
}

void ShowURL(const QUrl& url)
{
    Launcher().OpenUrl(url);
}

QString FileManagerName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("Finder");
#else
    return QStringLiteral("the file manager");
#endif
}

void OpenFolderAfterRun(const QString& path)
{
    ShowFolderInFinder(path, Report::Quietly);
}

void HelpWebsite()
{
    ShowURL(QUrl(MakerWebsite()));
}

const QStringList& PdfViewerNames()
{
    // The GNOME, KDE, MATE and Cinnamon viewers first, then the light ones.
    static const QStringList names {QStringLiteral("evince"), QStringLiteral("okular"),
        QStringLiteral("atril"), QStringLiteral("xreader"), QStringLiteral("qpdfview"),
        QStringLiteral("zathura"), QStringLiteral("mupdf")};
    return names;
}

QString UserGuideFile()
{
    return g_userGuide.isEmpty() ? ResourceFile(QStringLiteral("help.pdf")) : g_userGuide;
}

DesktopLauncher* SetDesktopLauncher(DesktopLauncher* launcher)
{
    DesktopLauncher* previous = g_launcher;
    g_launcher = launcher;
    return previous;
}

QString SetUserGuideFile(const QString& path)
{
    QString previous = g_userGuide;
    g_userGuide = path;
    return previous;
}

} // namespace Handover
