#pragma once

// How the command line asks for the next disk of a split onto several: by the user's
// command (--next-medium CMD, run through /bin/sh -c with the set, the disk wanted
// and the reason in its environment; it prints the folder), or by a prompt on the
// terminal. With neither, a split onto several disks is refused before it starts.

#include "engine/splitting/media_fill.h"

#include <QString>

class TerminalProgress;

// SUNDRA_REASON's words: next, full, same, readonly, wrong.
QString ReasonWord(MediumWanted reason);

// Runs `command` for each question. Its standard output, less the line end, is the
// folder (empty: the same folder again); a status other than 0 stops the split. Its
// standard error and input are the program's own.
NextMedium AskByCommand(const QString& command);

// Asks on the terminal (standard error, then a line read from standard input; Enter
// alone: the same folder; end of input or Ctrl+C: stop), below the progress line.
NextMedium AskAtTerminal(TerminalProgress& progress);
