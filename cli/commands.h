#pragma once

// The commands of sundra-cli, one file each (command_split.cpp, …); cli_commands.cpp
// reads the command line and calls them.

#include "cli/cli_options.h"
#include "engine/pieces/piece_files.h"

#include <QCommandLineParser>
#include <QString>

int Split(const QCommandLineParser& parser, const Options& o, const QString& argument);
int Join(const QCommandLineParser& parser, const Options& o, const QString& argument);
int Verify(const QString& argument);
int Repair(const QString& argument);
int Kit(const QString& argument, bool quiet);

// The self-join kit beside the pieces `pieces` of `base` (a split's --kit too).
int WriteKitFor(const QString& base, const PieceSet& pieces, bool quiet);
