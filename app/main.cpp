#include "app/app.h"

#include <csignal>

int main(int argc, char** argv)
{
#if defined(SIGXFSZ)
    // A write past the file-size limit then fails like any other write (and the run
    // reports it) instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    App app(argc, argv);
    switch (app.Start(DocumentArguments(App::arguments()))) {
    case App::StartResult::HandedOver: return 0; // the running program took over
    case App::StartResult::NoAnswer: return 1;
    case App::StartResult::Running: break;
    }
    return App::exec();
}
