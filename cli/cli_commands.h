#pragma once

// sundra-cli: the split, the join, the set check and the self-join kit on the command
// line, on the same engine as the window. No questions are asked: whatever the window
// would ask about is refused with the window's message and a hint about --force.

#include <QStringList>

// Exit statuses scripts can tell apart.
enum CliStatus {
    kCliDone = 0,
    kCliFailed = 1, // the run or a check of the files failed (I/O, a missing file)
    kCliUsage = 2, // wrong usage: an unknown command or option, a value that is not one
    kCliDamaged = 3, // a checksum or the set check failed
};

// Runs the command line (arguments[0] is the program) and returns the exit status;
// a run stopped by SIGINT or SIGTERM returns 128 + the signal's number.
int RunCli(const QStringList& arguments);

// The help text, also for `sundra-cli --help`.
QString CliHelp();
