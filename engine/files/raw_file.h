#pragma once

// An open file as the engine holds it (a POSIX file descriptor), and what stands at
// a path.

#include "text/native_path.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

#include <sys/types.h>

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
    // Holds whatever stands at path (a link itself, not followed) without reading it:
    // while held, its inode cannot be given to a file made later. Not open when
    // nothing stands there.
    static RawFile Hold(const QString& path);
    // A second, read-only descriptor of the regular file `fd` writes (standard output
    // redirected into a file), to read back what was written; not open where the
    // system offers none or the file may not be read.
    static RawFile ReadBackOf(int fd);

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

// The permission bits of the file at a path (a link followed); nothing when there is
// none.
std::optional<int> ModeOf(const QString& path);
// Gives an open file those permission bits, where the file system keeps them (FAT
// does not): best effort, as files written there take the mount's.
void SetModeBestEffort(int fd, int mode);
// The permission bits a file made from files of `mode` gets: those bits, less what
// the process's umask takes away (the umask still applies), rwx bits only.
int ModeUnderUmask(int mode);

// The user who owns what stands at a path (a link's owner, not its target's);
// nothing when the name is free.
std::optional<uid_t> OwnerOf(const QString& path);
// True when the item at path, and the file a link there leads to, belong to one of
// `owners` or to the superuser: the test of whether another user could have put it
// there.
bool BelongsTo(const QString& path, const std::vector<uid_t>& owners);
// The same of a file held open.
bool BelongsTo(const RawFile& file, const std::vector<uid_t>& owners);
// False when path is a link whose owner could not read the file it leads to (by the
// file's permission bits, its owner and group; the folders on the way are not
// weighed): following it would read for one user what another may not.
bool LinkOwnerMayRead(const QString& path);
// The login name of a user, or the number when the system knows no name.
QString UserName(uid_t uid);

// Lets the program hold every piece of a set open at once: 999 pieces and their
// recovery pieces pass the soft limit of 1,024 open files most systems start a
// program with. The soft limit goes up to the hard one (at most 65,536); called once
// at start.
void RaiseOpenFileLimit();

// For the files of this room: open() retried when a signal interrupts it, and the
// identity of what stands at a path (a link not followed; all zeros when nothing
// does). Paths reach the file system through NativePath().
int OpenRetrying(const QByteArray& path, int flags, mode_t mode = 0);
FileIdentity LinkIdentity(const QByteArray& nativePath);
