/*
 * Derives memory limits for a run from /proc/meminfo, the machine's page count and the process's
 * control-group limit, each cut to the smallest that applies. The group limit comes from parsing
 * /proc/self/cgroup and walking each listed path up to the root: memory.max for version 2,
 * memory.limit_in_bytes under the memory hierarchy for version 1. A process-wide atomic override,
 * set by tests, makes MemoryBudget return it and CacheRoom zero.
 */
#include "engine/files/memory_budget.h"

#include <QFile>

#include <algorithm>
#include <atomic>

#include <unistd.h>

namespace {

constexpr qint64 kMiB = qint64 {1024} * 1024;

std::atomic<qint64> g_override {-1};

// A limit file's value: a number of bytes; "max" (version 2) and the near-2^63 values
// of version 1 mean none.
std::optional<qint64> LimitIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 value = file.readAll().trimmed().toLongLong(&ok);
    // Both no-limit forms fall out here: "max" does not parse, and the near-2^63 values reach
    // 2^60.
    if (!ok || value <= 0 || value >= (qint64 {1} << 60))
        return std::nullopt;
    return value;
}

// The smallest limit set on `relative` or any group above it under `folder`.
std::optional<qint64> SmallestUpward(const QString& folder, QString relative, const QString& fileName)
{
    std::optional<qint64> smallest;
    for (;;) {
        if (const auto limit = LimitIn(folder + relative + QLatin1Char('/') + fileName))
            smallest = smallest ? std::min(*smallest, *limit) : *limit;
        if (relative.isEmpty() || relative == QLatin1String("/"))
            return smallest;
        // Cuts the last component: "/a/b" becomes "/a", then "", whose read is the root's own file
        // before the loop returns.
        relative.truncate(std::max<qsizetype>(0, relative.lastIndexOf(QLatin1Char('/'))));
    }
}

} // namespace

std::optional<qint64> CgroupMemoryLimit(const QByteArray& cgroupFile, const QString& cgroupRoot)
{
    std::optional<qint64> smallest;
    const auto take = [&smallest](std::optional<qint64> limit) {
        if (limit)
            smallest = smallest ? std::min(*smallest, *limit) : *limit;
    };
    for (const QByteArray& line : cgroupFile.split('\n')) {
        // hierarchy-ID:controller-list:path
        const qsizetype first = line.indexOf(':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const QString path = QString::fromUtf8(line.mid(second + 1));
        // Hierarchy 0 with an empty controller list is the version 2 line; a version 1 line counts
        // only when memory is among its controllers.
        if (line.left(first) == "0" && controllers.isEmpty())
            take(SmallestUpward(cgroupRoot, path, QStringLiteral("memory.max")));
        else if (controllers.split(',').contains("memory"))
            take(SmallestUpward(
                cgroupRoot + QStringLiteral("/memory"), path, QStringLiteral("memory.limit_in_bytes")));
    }
    return smallest;
}

void OverrideMemoryBudget(std::optional<qint64> budget)
{
    // A negative budget is stored like nothing and clears the override.
    g_override = budget.value_or(-1);
}

namespace {

// The control group's memory limit of this process, if any.
std::optional<qint64> OwnCgroupLimit()
{
    QFile own(QStringLiteral("/proc/self/cgroup"));
    if (!own.open(QIODevice::ReadOnly))
        return std::nullopt;
    return CgroupMemoryLimit(own.readAll(), QStringLiteral("/sys/fs/cgroup"));
}

// The machine's memory, or nothing when the system does not say.
std::optional<qint64> PhysicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        return qint64(pages) * pageSize;
    return std::nullopt;
}

} // namespace

qint64 CacheRoom()
{
    if (g_override >= 0)
        return 0;
    qint64 available = -1;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : meminfo.readAll().split('\n')) {
            if (line.startsWith("MemAvailable:"))
                available = line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    // Without a MemAvailable line the room is zero, the same as under the override.
    if (available < 0)
        return 0;
    if (const auto limit = OwnCgroupLimit())
        available = std::min(available, *limit);
    return available / 2;
}

qint64 WindowMemory()
{
    qint64 room = 256 * kMiB;
    if (const auto memory = PhysicalMemory())
        room = std::min(room, *memory / 8);
    if (const auto limit = OwnCgroupLimit())
        room = std::min(room, *limit / 8);
    return room;
}

qint64 MemoryBudget()
{
    // A zero override is returned as zero; only a negative value means none.
    if (const qint64 forced = g_override; forced >= 0)
        return forced;
    qint64 budget = 1024 * kMiB;
    if (const auto memory = PhysicalMemory())
        budget = std::min(budget, *memory / 4);
    // A 512 MiB group gives 256 MiB; a 200 MiB group gives 0 through the max.
    if (const auto limit = OwnCgroupLimit())
        budget = std::min(budget, std::max<qint64>(0, *limit - 256 * kMiB));
    return budget;
}
