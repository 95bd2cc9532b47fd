#pragma once

// Byte-exact file copying below the engine's loops: POSIX file descriptors, kernel-side
// transfers where the system offers them, holes kept as holes.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Identifies a file independently of the path that named it (device and inode).
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// An open file descriptor, closed on destruction unless Close() was called.
class RawFile {
public:
    RawFile() = default;
    ~RawFile();
    RawFile(RawFile&& other) noexcept;
    RawFile& operator=(RawFile&& other) noexcept;
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    // Opens an existing regular file for reading.
    static RawFile OpenForReading(const QString& path);

    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    FileIdentity Identity() const;
    // Current length, or -1.
    qint64 Length() const;
    // Makes the file at least `length` long (a hole at the end stays a hole).
    bool ExtendTo(qint64 length);
    // Flushes the file's data to the disk.
    bool SyncData();
    // Closes the descriptor; false when the system reports an error on close.
    bool Close();

private:
    friend class PendingFile;
    explicit RawFile(int fd)
        : m_fd(fd)
    { }
    int m_fd = -1;
};

// What stands at a path, without following a symbolic link there: a dangling link
// exists (as a link).
enum class ItemKind { Missing, File, Folder, Link, Other };
ItemKind ExamineItem(const QString& path);

// What stands at a path, a link not followed; nothing when the name is free.
std::optional<FileIdentity> ItemIdentity(const QString& path);

// A new file that appears under its final name only when it is complete. It is
// written unnamed (O_TMPFILE) in the final name's folder, or where the file system
// cannot do that, under a hidden temporary name created there with O_EXCL
// (".sundra-PID-XXXXXXXX"); Commit() then puts it in place with one rename, which
// never writes through a symbolic link. Destroyed uncommitted, it leaves nothing
// behind. Killed, it leaves an unnamed file the system reclaims, or where the name
// was hidden, a file that the next run writing into that folder removes once its
// process is gone.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // An empty file that will become finalPath; IsOpen() is false when the folder
    // does not take it.
    static PendingFile Create(const QString& finalPath);

    bool IsOpen() const { return m_file.IsOpen(); }
    RawFile& File() { return m_file; }
    // Writes all of `bytes` at the current position; false on any error.
    bool Write(const QByteArray& bytes);

    enum class Flush { No, Yes };
    // What may stand at the final name when the file takes it: nothing (the name was
    // found free; something that appeared since is left alone and Commit fails), the
    // very item that was examined (its identity given; anything else is left alone),
    // or anything (files of the program's own, such as a join kit).
    enum class Standing { MustBeFree, ReplaceExamined, Replace };
    // Names the file finalPath and closes it. With Flush::Yes its data reaches the
    // disk before the rename, and the rename before Commit returns (the folder is
    // flushed too), so a power cut leaves the old file or the whole new one. Refuses
    // when finalPath is a folder or a special file (a pipe, a device). One failure
    // comes after the rename: when the folder cannot be flushed, the new file stands
    // complete under its name, yet Commit says false, so that nothing is deleted on
    // the strength of a rename that might not survive a power cut.
    bool Commit(Flush flush, Standing standing = Standing::Replace, FileIdentity examined = {});
    // After a failed Commit: the name was taken by an item that was not to be replaced.
    bool NameTaken() const { return m_nameTaken; }
    // Drops the file; nothing is left under any name.
    void Discard();

private:
    // Gives the unnamed file a hidden name beside its final one; false when none could
    // be made.
    bool NameHidden();

    RawFile m_file;
    QByteArray m_final; // the final path, in the file system's encoding
    QByteArray m_temp; // the hidden temporary name, when the file has one
    bool m_nameTaken = false;
};

// For tests: false makes every new file take a hidden name from the start, as on a
// file system without unnamed files (FAT through FUSE, NFS).
bool UnnamedFilesAllowed();
void AllowUnnamedFiles(bool allowed);

// Writes all of [data, data + length) at offset; false on any error.
bool WriteAllAt(int fd, qint64 offset, const void* data, qint64 length);
// Reads up to length bytes at offset, fewer only at the file's end; the count read,
// or -1 on an error.
qint64 ReadAllAt(int fd, qint64 offset, void* buffer, qint64 length);

// Writes a small file whole (`bytes`, with the permission bits `mode` where the file
// system keeps them) so that it appears under its name complete or not at all.
bool WriteWholeFile(const QString& path, const QByteArray& bytes, int mode = 0644,
    PendingFile::Standing standing = PendingFile::Standing::Replace, FileIdentity examined = {});

// Copies byte ranges between descriptors at explicit offsets. The first choice is
// copy_file_range (which may share extents instead of copying); on the first refusal
// it switches to sendfile, and where that fails too, or a kernel call stops short,
// to pread/write through one buffer, allocated on first need. Ranges that are holes
// in the input are skipped, so they stay holes in the (freshly created) output.
class ByteCopier {
public:
    explicit ByteCopier(qint64 bufferSize);
    ~ByteCopier();

    // Copies exactly `count` bytes from `in` at `inOffset` to `out` at `outOffset`.
    // False on any error, and on a short transfer: an input that ends early is a
    // failure, never a shorter copy.
    bool Copy(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count);

    // Moves the bytes in slices of a few dozen milliseconds each (the slice follows
    // the measured speed) and calls `pace` between them; when it returns false the
    // copy ends early and Interrupted() says so. Without a pacer every range goes to
    // the kernel in one call.
    void SetPacer(std::function<bool()> pace) { m_pace = std::move(pace); }
    bool Interrupted() const { return m_interrupted; }
    // Bytes the current (or last) Copy call has moved so far; holes are not counted.
    qint64 MovedInCall() const { return m_moved; }
    // The system's error number of the last failed copy (ENOSPC: the disk is full).
    int LastError() const { return m_lastError; }

    enum class Method { CopyFileRange, SendFile, ReadWrite };
    Method CurrentMethod() const { return m_method; }
    // For tests: start with a given method instead of the fastest.
    void ForceMethod(Method method) { m_method = method; }

private:
    // The next stretch of the input within [pos, end) that holds data; what lies
    // before its start is a hole.
    struct Range {
        enum Kind { Data, RestIsHole, Failed } kind;
        qint64 start;
        qint64 end;
    };
    Range NextDataRange(int in, const FileIdentity& input, qint64 pos, qint64 end);

    // One data range on its way, advanced by each copy method as it moves bytes.
    struct Transfer {
        int in;
        qint64 inOffset;
        int out;
        qint64 outOffset;
        qint64 count;
        void Advance(qint64 n)
        {
            inOffset += n;
            outOffset += n;
            count -= n;
        }
    };
    // Each copy method moves what it can: all of it (Done), nothing more because it
    // cannot serve these files (TryNext: the next method carries on where it
    // stopped), or a real error (Failed, logged with the system's reason).
    enum class Step { Done, TryNext, Failed };
    bool CopyData(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count);
    Step CopyByKernel(Transfer& t);
    Step CopyBySendFile(Transfer& t);
    Step CopyByReadWrite(Transfer& t);
    // Writes the buffer's first count bytes at the transfer's output offset; false on an error.
    bool WriteBuffer(const Transfer& t, qint64 count);

    qint64 m_bufferSize;
    Method m_method;
    std::function<bool()> m_pace;
    qint64 m_slice; // bytes per kernel call while paced
    bool m_interrupted = false;
    qint64 m_moved = 0;
    int m_lastError = 0;
    bool m_seekData = true; // cleared when the filesystem cannot tell holes
    // The last data extent found in the input: finding the next hole can walk every
    // extent up to it, so a sequential copy asks once per extent, not once per load.
    FileIdentity m_extentOf;
    qint64 m_extentStart = -1;
    qint64 m_extentEnd = -1;
    std::unique_ptr<char[]> m_buffer;
};
