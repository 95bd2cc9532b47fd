#pragma once

// How much memory a run may hold for work it would otherwise do by reading a file a
// second time (recovery payloads made while a split or a join reads the pieces).

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// At most 1 GiB, a quarter of the machine's memory, and what the program's control
// group allows less 256 MiB, kept for the program and the page cache the copy passes
// through (a group that allows less than that gets nothing).
qint64 MemoryBudget();
// What the windows of a recovery code's pass may take together (both threads, every
// output): at most 256 MiB, an eighth of the machine's memory and of what the
// program's control group allows. A small group gets smaller windows, never less
// than one block each: slower, never killed for memory.
qint64 WindowMemory();
// What the page cache can be expected to keep of a file a run has just read: half of
// the memory the system calls available, within the control group's limit. A file
// longer than this is read from the disk again by a second pass.
qint64 CacheRoom();
// For tests: MemoryBudget() gives `budget`, and CacheRoom() nothing, so that choices
// follow the budget alone, until called again with nothing.
void OverrideMemoryBudget(std::optional<qint64> budget);

// The limit of the control group `cgroupFile` names for the process (the text of
// /proc/self/cgroup), the smallest along its path up to the root, read under
// `cgroupRoot` (/sys/fs/cgroup); nothing when none is set. Version 2 and version 1
// (the memory controller) are both read.
std::optional<qint64> CgroupMemoryLimit(const QByteArray& cgroupFile, const QString& cgroupRoot);
