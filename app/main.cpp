#include "app/app.h"
#include "engine/files/raw_file.h"
#include "text/native_path.h"
#include "text/program_name.h"
#include "text/version.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// --help and --version answer on the terminal, without a window or a display.
bool AnswerOnTerminal(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", qPrintable(ProgramName()), qPrintable(GetVersionStr()));
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: sundra [FILE...] [--split FILE...]\n"
                        "Opens the %s window. A file whose name ends in .001 goes to the join pane,\n"
                        "a recovery piece (NAME.rec001) puts its set's first piece there, and any\n"
                        "other file goes to the split pane; files after --split go to the split pane\n"
                        "whatever their names. When the program runs already, it gets the files and\n"
                        "shows its window.\n"
                        "On the command line, and where there is no display: sundra-cli --help\n",
                qPrintable(ProgramName()));
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (AnswerOnTerminal(argc, argv))
        return 0;
#if defined(SIGXFSZ)
    // A write past the file-size limit then fails like any other write (and the run
    // reports it) instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    RaiseOpenFileLimit();
    App app(argc, argv);
    // Qt took its own options (-platform …) out of argv; the rest are read byte for byte.
    switch (app.Start(DocumentArguments(NativeArguments(argc, argv)))) {
    case App::StartResult::HandedOver: return 0; // the running program took over
    case App::StartResult::NoAnswer: return 1;
    case App::StartResult::Running: break;
    }
    return App::exec();
}
