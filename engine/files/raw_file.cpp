/*
 * Wraps POSIX descriptors for the engine and answers questions about what stands at a path.
 * RawFile owns one descriptor: it can be moved but not copied, and it is closed once. Every open
 * goes through OpenRetrying. OpenForReading checks the opened descriptor with fstat before it
 * reads, so the item tested is the item read. The identity, owner and mode helpers compare device
 * and inode, uid or permission bits, so that callers can tell whether a name still names what they
 * examined and who could have put it there.
 */
#include "engine/files/raw_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int OpenRetrying(const QByteArray& path, int flags, mode_t mode)
{
    int fd;
    do {
        // O_CLOEXEC is added to every open so that a child process started later does not inherit
        // the descriptor.
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

FileIdentity LinkIdentity(const QByteArray& path)
{
    struct stat st;
    // lstat gives a link its own identity, not its target's; on failure the result is all zeros,
    // which ItemIdentity reads as a free name.
    if (::lstat(path.constData(), &st) != 0)
        return {};
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

namespace {

// The files are opened with O_NONBLOCK so that open() never waits for the other end
// of a named pipe; once an item is known to be a regular file the flag goes again.
bool MakeBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

} // namespace

RawFile::~RawFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

RawFile::RawFile(RawFile&& other) noexcept
    : m_fd(other.m_fd)
{
    // Leaving -1 in the source means only one of the two objects will ever close the descriptor.
    other.m_fd = -1;
}

RawFile& RawFile::operator=(RawFile&& other) noexcept
{
    // The self-move check matters: without it, the descriptor would be closed and then kept as if
    // still open.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

RawFile RawFile::OpenForReading(const QString& path)
{
    if (path.isEmpty())
        return RawFile();
    RawFile file(OpenRetrying(NativePath(path), O_RDONLY | O_NONBLOCK));
    struct stat st;
    // A pipe, device or folder yields an empty RawFile; returning it destroys `file`, whose
    // destructor closes the descriptor just opened.
    if (file.IsOpen() && (::fstat(file.m_fd, &st) != 0 || !S_ISREG(st.st_mode) || !MakeBlocking(file.m_fd)))
        return RawFile();
#if defined(POSIX_FADV_SEQUENTIAL)
    // Read front to back once: a larger read-ahead, as cat and split ask for.
    if (file.IsOpen())
        ::posix_fadvise(file.m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return file;
}

RawFile RawFile::ReadBackOf(int fd)
{
    struct stat written;
    if (fd < 0 || ::fstat(fd, &written) != 0 || !S_ISREG(written.st_mode))
        return RawFile();
#if defined(Q_OS_LINUX)
    // The descriptor's own link: the very file, not whatever its path names now.
    RawFile file(OpenRetrying(QByteArray("/proc/self/fd/") + QByteArray::number(fd), O_RDONLY));
    struct stat read;
    // Matching device and inode confirms that the /proc link reopened the very file `fd` writes,
    // not something else.
    if (!file.IsOpen() || ::fstat(file.m_fd, &read) != 0 || read.st_dev != written.st_dev
        || read.st_ino != written.st_ino)
        return RawFile();
    return file;
#else
    return RawFile();
#endif
}

RawFile RawFile::Hold(const QString& path)
{
    if (path.isEmpty())
        return RawFile();
#if defined(O_PATH)
    // O_PATH with O_NOFOLLOW holds a link itself rather than the item it leads to, and reads
    // nothing.
    return RawFile(OpenRetrying(NativePath(path), O_PATH | O_NOFOLLOW));
#else
    // Without O_PATH a link cannot be held; a regular file is held open for reading.
    return RawFile(OpenRetrying(NativePath(path), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
#endif
}

FileIdentity RawFile::Identity() const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return {};
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

qint64 RawFile::Length() const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return st.st_size;
}

bool RawFile::ExtendTo(qint64 length)
{
    const qint64 current = Length();
    if (current < 0)
        return false;
    // A file already long enough is left alone, so ExtendTo never shortens: with Length() 100 and
    // length 50 it returns true without calling ftruncate.
    return current >= length || ::ftruncate(m_fd, length) == 0;
}

bool RawFile::SyncData()
{
    if (m_fd < 0)
        return false;
#if defined(Q_OS_DARWIN)
    // On Darwin this uses fsync, which flushes the file's metadata as well as its data.
    return ::fsync(m_fd) == 0;
#else
    int rc;
    do {
        rc = ::fdatasync(m_fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
#endif
}

bool RawFile::Close()
{
    if (m_fd < 0)
        return false;
    const int fd = m_fd;
    // m_fd is cleared before close() so the descriptor is never closed twice, even when close()
    // reports an error.
    m_fd = -1;
    // After close() fails with EINTR the descriptor is gone on Linux; do not retry.
    return ::close(fd) == 0;
}

ItemKind ExamineItem(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(NativePath(path).constData(), &st) != 0)
        return ItemKind::Missing;
    if (S_ISREG(st.st_mode))
        return ItemKind::File;
    if (S_ISDIR(st.st_mode))
        return ItemKind::Folder;
    if (S_ISLNK(st.st_mode))
        return ItemKind::Link;
    return ItemKind::Other;
}

std::optional<FileIdentity> ItemIdentity(const QString& path)
{
    const FileIdentity identity = LinkIdentity(NativePath(path));
    // All zeros is what LinkIdentity returns when lstat fails, so here it stands for a free name.
    if (identity == FileIdentity {})
        return std::nullopt;
    return identity;
}

std::optional<uid_t> OwnerOf(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(NativePath(path).constData(), &st) != 0)
        return std::nullopt;
    return st.st_uid;
}

namespace {

bool OneOf(uid_t uid, const std::vector<uid_t>& owners)
{
    // uid 0 always passes, so items the superuser owns count as belonging to any owner list, even
    // an empty one.
    return uid == 0 || std::find(owners.begin(), owners.end(), uid) != owners.end();
}

} // namespace

bool BelongsTo(const RawFile& file, const std::vector<uid_t>& owners)
{
    struct stat st;
    return file.IsOpen() && ::fstat(file.Descriptor(), &st) == 0 && OneOf(st.st_uid, owners);
}

bool BelongsTo(const QString& path, const std::vector<uid_t>& owners)
{
    const auto ours = [&owners](uid_t uid) { return OneOf(uid, owners); };
    const QByteArray native = NativePath(path);
    struct stat st;
    // The link itself must belong to one of the owners first; only for a link is the target then
    // checked through stat.
    if (::lstat(native.constData(), &st) != 0 || !ours(st.st_uid))
        return false;
    if (!S_ISLNK(st.st_mode))
        return true;
    return ::stat(native.constData(), &st) == 0 && ours(st.st_uid);
}

bool LinkOwnerMayRead(const QString& path)
{
    const QByteArray native = NativePath(path);
    struct stat link;
    struct stat target;
    if (::lstat(native.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return true;
    if (::stat(native.constData(), &target) != 0)
        return true; // it leads nowhere: nothing to read
    const uid_t owner = link.st_uid;
    if (owner == 0)
        return true;
    // When the link's owner also owns the target, only the owner read bit decides, and the group
    // and other bits are not weighed.
    if (target.st_uid == owner)
        return (target.st_mode & S_IRUSR) != 0;
    const passwd* account = ::getpwuid(owner);
    if (account) {
        int count = 64;
        std::vector<gid_t> groups(static_cast<size_t>(count));
        // When 64 slots are too few, getgrouplist returns -1 and sets count to the number needed;
        // the second call fills the enlarged vector.
        if (::getgrouplist(account->pw_name, account->pw_gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<size_t>(count));
            ::getgrouplist(account->pw_name, account->pw_gid, groups.data(), &count);
        }
        groups.resize(static_cast<size_t>(std::max(count, 0)));
        if (std::find(groups.begin(), groups.end(), target.st_gid) != groups.end())
            return (target.st_mode & S_IRGRP) != 0;
    }
    // An owner with no account, or outside both the target's owner and its group, falls to the
    // read bit for others.
    return (target.st_mode & S_IROTH) != 0;
}

QString UserName(uid_t uid)
{
    const passwd* account = ::getpwuid(uid);
    return account ? QString::fromLocal8Bit(account->pw_name) : QString::number(uid);
}

std::optional<int> ModeOf(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(NativePath(path).constData(), &st) != 0)
        return std::nullopt;
    // 07777 keeps the setuid, setgid and sticky bits along with rwx and drops the file type bits.
    return static_cast<int>(st.st_mode & 07777);
}

void SetModeBestEffort(int fd, int mode)
{
    // FAT, exFAT and NTFS through FUSE store no permissions and refuse (EPERM, ENOSYS).
    static_cast<void>(::fchmod(fd, static_cast<mode_t>(mode)));
}

int ModeUnderUmask(int mode)
{
    // Read from /proc rather than set and set back, which would race with another
    // thread making a file meanwhile.
    const int umask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                bool ok = false;
                // The Umask value is octal. For example, "Umask:\t0027" parses to 027, and
                // ModeUnderUmask(0666) then gives 0666 & 0777 & ~027 = 0640.
                const int value = line.startsWith("Umask:") ? line.mid(6).trimmed().toInt(&ok, 8) : 0;
                if (ok)
                    return value;
            }
        }
        return 022; // what most systems set
    }();
    // Masking with 0777 also drops setuid, setgid and sticky bits from `mode`.
    return mode & 0777 & ~umask;
}

void RaiseOpenFileLimit()
{
    constexpr rlim_t kEnough = 65536;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // A hard limit of 4096 gives 4096, while an unlimited or 1,000,000 hard limit gives 65536.
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? kEnough : std::min(limit.rlim_max, kEnough);
    // A soft limit that is infinite or already at least `wanted` is never lowered, and a failing
    // setrlimit is ignored.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}
