#pragma once

// The disk a run writes to, as far as the plan cares: what kind of file system it
// is, how long a name it takes, how much room it has, and which device a path is on.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// The kind of file system a folder is on, as far as the plan cares.
enum class FileSystemKind {
    Other,
    Fat, // FAT12/16/32: files up to 4 GB less one byte
    SharedExtents, // XFS, btrfs: a copy on the same disk may share extents instead
};
// The kind of the file system that holds `folder`.
FileSystemKind KindOf(const QString& folder);
// What the mount table (/proc/self/mountinfo's text) says of the file system that
// holds `path` (absolute, links resolved): FAT, whatever driver mounts it (the
// kernel's vfat, fusefat through FUSE), or another.
FileSystemKind KindFromMountTable(const QByteArray& mountinfo, const QByteArray& path);
// For tests: answers in place of the kernel's statfs for every folder; an empty
// function goes back to the kernel.
void SetFileSystemProbe(std::function<FileSystemKind(const QString& folder)> probe);

// The longest file name the folder's file system takes, in bytes.
qint64 LongestName(const QString& folder);
// Bytes an unprivileged writer may still put in the folder; -1 when unknown.
qint64 FreeBytes(const QString& folder);
// For tests: answers in place of the kernel for the folders it has an answer for (a
// disk that says it has more room than it has); an empty function goes back to it.
void SetFreeBytesProbe(std::function<std::optional<qint64>(const QString& folder)> probe);
// The device the item at path is on (0 when it cannot be looked at).
quint64 DeviceOf(const QString& path);
