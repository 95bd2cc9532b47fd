#include "desktop/desktop_handover.h"

#include "desktop/maker.h"
#include "messages/message_routines.h"
#include "text/native_path.h"
#include "text/path_parts.h"
#include "text/resource_path.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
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

// How long an opener program may take to say whether the desktop has a program for an
// address. xdg-open hands the address over and ends at once; one still running after
// this is showing the item itself (a browser in the terminal) and has succeeded.
constexpr int kOpenerVerdictMs = 2000;

// The desktop's opener program, when it is one whose exit status can be read (the
// freedesktop xdg-open): empty on other systems, and where there is no desktop at all
// (the offscreen and minimal platforms), where Qt's own hand-over is the one to use.
QString OpenerProgram()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return QString();
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
#else
    return QString();
#endif
}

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
        call << QStringList {FileUrl(path).toString(QUrl::FullyEncoded)} << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    bool OpenUrl(const QUrl& url) override
    {
        // QDesktopServices starts the opener detached and reports success even when it
        // finds no program; the opener's own verdict lets the user hear about it.
        const QString opener = OpenerProgram();
        if (!opener.isEmpty())
            return Handover::RunOpener(opener, url);
        return QDesktopServices::openUrl(url);
    }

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
// relative text gives the empty text. cleanPath drops a trailing separator, so the
// folder holding a folder is its parent.
QString ItemNamedBy(const QString& text)
{
    return PathNamesItem(text) ? QDir::cleanPath(text) : QString();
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
    const QString item = ItemNamedBy(path);
    if (item.isEmpty()) {
        if (report == Report::ToUser)
            Messages::NotifyUser(QStringLiteral("The file does not exist."));
        return;
    }
    if (Launcher().SelectInFileManager(item))
        return;
    // No file manager answered: show the folder that holds the item instead.
    if (Launcher().OpenUrl(FileUrl(QFileInfo(item).absolutePath())))
        return;
    if (report == Report::ToUser)
        Messages::NotifyUser(QStringLiteral("Unable to display file in %1.").arg(FileManagerName()));
}

bool RunOpener(const QString& program, const QUrl& url)
{
    // Owned by no one: a process object that is destroyed ends its program, and one
    // still running when we stop waiting must go on. It deletes itself when it ends.
    auto* process = new QProcess;
    process->setProgram(program);
    // A local file goes as its path, unless its name is not UTF-8: an argument cannot
    // carry that, the URL can.
    const QString path = PathOfFileUrl(url);
    process->setArguments({!path.isEmpty() && IsUtf8Name(path) ? path : url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start();
    if (!process->waitForStarted(kOpenerVerdictMs)) {
        process->deleteLater();
        return false;
    }
    if (!process->waitForFinished(kOpenerVerdictMs))
        return process->state() == QProcess::Running;
    return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

void ShowFolderInFinder(const QString& path, Report report)
{
    if (path.isEmpty()) {
        if (report == Report::ToUser)
            Messages::NotifyUser(QStringLiteral("No folder name was specified."));
        return;
    }
    const QString folder = ItemNamedBy(path);
    if (!PathNamesFolder(folder)) {
        if (report == Report::ToUser)
            Messages::NotifyUser(QStringLiteral("The folder does not exist."));
        return;
    }
    if (Launcher().OpenUrl(FileUrl(folder)))
        return;
    // No file manager answered: the same message as for a file.
    if (report == Report::ToUser)
        Messages::NotifyUser(QStringLiteral("Unable to display file in %1.").arg(FileManagerName()));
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
