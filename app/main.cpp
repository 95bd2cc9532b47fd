#include "app/app.h"
#include "main_window/run_state.h"

#include <csignal>

int main(int argc, char** argv)
{
#if defined(SIGXFSZ)
    // A write past the file-size limit then fails like any other write (and the run
    // reports it) instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    Aborted = false;
    App app(argc, argv);
    if (!app.Start(DocumentArguments(App::arguments())))
        return 0; // the running instance took over
    return App::exec();
}
