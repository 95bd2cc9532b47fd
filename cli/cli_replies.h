#pragma once

// How sundra-cli answers: its lines on standard error, refusals with their exit
// status, and the plan's findings worded as refusals (nothing is asked on a terminal).

#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "engine/planning/run_plan.h"

#include <QCommandLineParser>
#include <QString>

#include <functional>
#include <vector>

// The copy buffer when none is given: the window's first-run value.
constexpr qint64 kDefaultBufferMB = 4;
constexpr qint64 kMaxBufferMB = 1024;
constexpr qint64 kMiB = 1048576;

// "sundra-cli: message" on standard error.
void Say(const QString& message);
// A wrong use: the message and a pointer to --help; kCliUsage.
int Usage(const QString& message);
// The message; `status`.
int Refuse(const QString& message, int status = kCliFailed);
// A run stopped by a signal: says so; 128 + the signal.
int Stopped();
// --buffer in bytes, or the default; false when it is not a number of MB in range.
bool ReadBuffer(const QCommandLineParser& parser, const Options& o, qint64& bytes);
// A plan's findings on the command line: nothing is asked, so a question is refused
// with the option that answers it, unless that option was given.
int SettleFindings(
    const std::vector<PlanFinding>& findings, bool force, const std::function<void()>& afterYes);
