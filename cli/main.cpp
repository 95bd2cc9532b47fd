// sundra-cli: the split and the join of Brackenhold Sundra on the command line.

#include "cli/cli_commands.h"
#include "cli/terminal_progress.h"
#include "engine/files/raw_file.h"
#include "text/native_path.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <csignal>

int main(int argc, char** argv)
{
#if defined(SIGXFSZ)
    // A write past the file-size limit then fails like any other write.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    RaiseOpenFileLimit();
    // The program's own log is for whoever looks into a fault, not for a terminal:
    // QT_LOGGING_RULES="sundra.*=true" brings it back.
    QLoggingCategory::setFilterRules(QStringLiteral("sundra.*=false"));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sundra-cli"));
    TerminalProgress::CatchStopSignals();
    return RunCli(NativeArguments(argc, argv));
}
