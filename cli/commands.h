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

// Which names of the set's files a command takes for the set: its first piece, and
// for verify its checksum files too.
enum class SetNames { FirstPiece, FirstPieceOrChecksums };
// The set's base from what the user named: one of those names, or the base itself.
QString BaseNamed(const QString& argument, SetNames names);
