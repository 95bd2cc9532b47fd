#pragma once

// Whole ranges of a file read or written at explicit offsets, however many calls the
// system needs.

#include <QtGlobal>

#include <cerrno>
#include <cstdint>
#include <functional>

// Writes all of [data, data + length) at offset; false on any error.
bool WriteAllAt(int fd, qint64 offset, const void* data, qint64 length);
// The same, except that a range of zeros is not written at all: it stays a hole in a
// file that is new there, so a sparse file rebuilt stays sparse. The caller gives the
// file its full length at the end (RawFile::ExtendTo).
bool WriteAllAtUnlessZeros(int fd, qint64 offset, const void* data, qint64 length);
// Writes all of [data, data + length) where fd stands (a pipe, a terminal); false on
// any error, errno telling (EPIPE: the reader went away).
bool WriteAllOn(int fd, const void* data, qint64 length);
// Reads up to length bytes at offset, fewer only at the file's end; the count read,
// or -1 on an error.
qint64 ReadAllAt(int fd, qint64 offset, void* buffer, qint64 length);

// Reads [offset, offset + count) of fd and hands it to sink chunk by chunk (holes as
// zeros, without reading them); false when the bytes cannot all be read, or when
// `stop`, asked between chunks of 1 MiB, says so.
bool ReadRange(int fd, qint64 offset, qint64 count, const std::function<void(const char*, qint64)>& sink,
    const std::function<bool()>& stop = nullptr);
// Reads a window of `length` bytes at offset; what lies past the file's end reads as
// zeros. False on a read error.
bool ReadZeroPadded(int fd, qint64 offset, std::uint8_t* buffer, qint64 length);

// The largest file FAT can hold.
inline constexpr qint64 kFatLargestFile = 4294967295;

// The error of a write that failed `written` bytes into a file whose open succeeded:
// EPERM there (FAT's FUSE drivers past 4 GB) is the file system's size limit, EFBIG.
inline int WriteError(int error, qint64 written)
{
    return error == EPERM && written >= kFatLargestFile / 2 ? EFBIG : error;
}

// Whether this process may write files no larger than a limit (RLIMIT_FSIZE, `ulimit
// -f`): then EFBIG is that limit, not the disk.
bool FileSizeLimited();

// True for the errors of a disk that is full or a file that may grow no further
// (ENOSPC, EDQUOT, EFBIG): a full disk, never a fault of what was read.
bool IsDiskFull(int error);
