#include "app/app.h"

#include "app/single_instance.h"
#include "main_window/main_window.h"
#include "settings/pref_keys.h"
#include "text/native_path.h"
#include "text/program_name.h"
#include "widgets/pictures.h"

#include <QDir>
#include <QFileOpenEvent>
#include <QSocketNotifier>

#include <cstdio>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {
#if defined(Q_OS_UNIX)
int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
}
#endif
} // namespace

App::App(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("sundra"));
    setApplicationDisplayName(ProgramName());
    setOrganizationName(QStringLiteral("Brackenhold"));
    setApplicationVersion(QStringLiteral("%1.%2").arg(SUNDRA_VERSION_MAJOR).arg(SUNDRA_VERSION_MINOR));
    setDesktopFileName(ApplicationId());
    setWindowIcon(QIcon(App48()));
    // Other windows (About, a message) may be the last ones open while the main window
    // is hidden: closing them must not end the program without its close step.
    setQuitOnLastWindowClosed(false);
    WatchTerminationSignals();
}

void App::WatchTerminationSignals()
{
#if defined(Q_OS_UNIX)
    if (g_signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[1], &byte, 1);
        QuitCleanly();
    });
    struct sigaction action { };
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
#endif
}

void App::QuitCleanly()
{
    if (MainWindow* window = MainWindow::Existing())
        window->Quit();
    else
        quit();
}

App::~App() = default;

QString SplitOption()
{
    return QStringLiteral("--split");
}

QStringList DocumentArguments(const QStringList& arguments)
{
    QStringList documents;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.isEmpty())
            continue;
        if (argument == SplitOption()) {
            documents.append(argument);
            continue;
        }
        // Relative names are taken against the folder the program was started in.
        documents.append(QDir::toNativeSeparators(AbsolutePath(argument)));
    }
    return documents;
}

App::StartResult App::Start(const QStringList& documents)
{
    const QString socket = SingleInstance::DefaultName();
    if (!socket.isEmpty()) {
        m_instance = new SingleInstance(socket, this);
        switch (m_instance->ClaimOrHandOver(documents)) {
        case SingleInstance::Claim::HandedOver: return StartResult::HandedOver;
        case SingleInstance::Claim::NoAnswer:
            std::fprintf(stderr, "%s is running but did not answer; the documents were not handed over.\n",
                qPrintable(ProgramName()));
            return StartResult::NoAnswer;
        case SingleInstance::Claim::Listening:
            connect(m_instance, &SingleInstance::Requested, this, &App::HandOver);
            break;
        case SingleInstance::Claim::Failed: break; // runs on, without taking later launches
        }
    }

    WriteFirstRunDefaults();
    Window()->show();
    OpenDocuments(documents);
    return StartResult::Running;
}

void App::HandOver(const QStringList& documents)
{
    Reopen();
    OpenDocuments(documents);
}

void App::OpenDocuments(const QStringList& documents)
{
    // Every document is an absolute path, so the option cannot be taken for one.
    DocumentPane pane = DocumentPane::ByName;
    for (const QString& document : documents) {
        if (document == SplitOption())
            pane = DocumentPane::Split;
        else
            OpenDocument(document, pane);
    }
}

MainWindow* App::Window()
{
    MainWindow* window = MainWindow::Instance();
    // There is no Dock to bring a windowless program back: closing the main window
    // (after its close step) ends the program.
    connect(window, &QObject::destroyed, this, &App::MainWindowGone, Qt::UniqueConnection);
    return window;
}

void App::MainWindowGone()
{
    quit();
}

void App::Reopen()
{
    MainWindow* window = Window();
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

void App::OpenDocument(const QString& path, DocumentPane pane)
{
    Window()->OpenDocument(path, pane);
}

bool App::event(QEvent* event)
{
    // Documents the system hands over (where it sends file-open events).
    if (event->type() == QEvent::FileOpen) {
        const QString path = static_cast<QFileOpenEvent*>(event)->file();
        if (!path.isEmpty())
            OpenDocument(QDir::toNativeSeparators(path));
        return true;
    }
    return QApplication::event(event);
}
