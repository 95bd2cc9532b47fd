#include "engine/files/pending_file.h"

#include "engine/files/engine_log.h"
#include "engine/files/whole_range.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// Hidden names are ".sundra-", the writing process's id, "-" and eight hex digits:
// short whatever the final name's length (a long name plus a suffix would pass the
// file system's limit), and telling which process to ask whether it still runs.
constexpr char kHiddenPrefix[] = ".sundra-";

QByteArray TemporaryNameFor(const QByteArray& finalPath)
{
    const qsizetype slash = finalPath.lastIndexOf('/');
    const quint32 salt = QRandomGenerator::system()->generate();
    return finalPath.left(slash + 1) + kHiddenPrefix + QByteArray::number(qint64(::getpid())) + '-'
        + QByteArray::number(salt, 16).rightJustified(8, '0');
}

// A hidden file left by a run of this program that was killed where the file system
// cannot make unnamed files: its process is gone, and it has not been written to for
// a while (a process of the same number on another machine sharing the folder would
// keep it fresh).
constexpr qint64 kAbandonedAfterSeconds = 120;

void RemoveAbandoned(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (!name.startsWith(kHiddenPrefix))
            continue;
        const QByteArrayView rest = name.sliced(sizeof(kHiddenPrefix) - 1);
        const qsizetype dash = rest.indexOf('-');
        bool ok = false;
        const qint64 pid = dash > 0 ? rest.first(dash).toLongLong(&ok) : 0;
        if (!ok || pid <= 0 || rest.size() - dash - 1 != 8)
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue; // still running, or not ours to ask
        struct stat st;
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid() || now - st.st_mtime < kAbandonedAfterSeconds)
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            qCInfo(lcEngine) << "removed" << name.toByteArray() << "left by a run that was killed";
    }
    ::closedir(dir);
}

bool SyncFolder(const QByteArray& folder)
{
    const int fd = OpenRetrying(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Gives `temp` the name `final`, replacing only the item whose identity is
// `examined` (or nothing, when that went meanwhile); false with errno EEXIST when
// something else stands there. Should putting the other item back fail, `temp` is
// cleared: it names that item now, which must not be removed as ours.
bool RenameReplacing(QByteArray& temp, const QByteArray& final, const FileIdentity& examined)
{
#if defined(RENAME_EXCHANGE)
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, final.constData(), RENAME_EXCHANGE) == 0) {
        // The old item now stands under the hidden name: it goes only if it is the one
        // the user agreed to replace.
        if (LinkIdentity(temp) == examined) {
            ::unlink(temp.constData());
            return true;
        }
        if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, final.constData(), RENAME_EXCHANGE) != 0) {
            const int error = errno;
            qCWarning(lcEngine) << "could not put back" << final << "; it stands as" << temp << ":"
                                << strerror(error);
            temp.clear();
        }
        errno = EEXIST;
        return false;
    }
    if (errno == ENOENT && LinkIdentity(final) == FileIdentity {})
        return RenameNoReplace(temp, final);
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
#endif
    const FileIdentity standing = LinkIdentity(final);
    if (standing == FileIdentity {})
        return RenameNoReplace(temp, final);
    if (standing != examined) {
        errno = EEXIST;
        return false;
    }
    return ::rename(temp.constData(), final.constData()) == 0;
}

} // namespace

void RemoveAbandonedFiles(const QString& folder)
{
    RemoveAbandoned(NativePath(folder));
}

bool RenameNoReplace(const QByteArray& temp, const QByteArray& final)
{
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, final.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
#endif
    // A link cannot replace a name either; where the file system has no links (FAT),
    // the name is looked at just before the rename.
    if (::link(temp.constData(), final.constData()) == 0) {
        ::unlink(temp.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    struct stat st;
    if (::lstat(final.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(temp.constData(), final.constData()) == 0;
}

PendingFile::~PendingFile()
{
    Discard();
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : m_file(std::move(other.m_file))
    , m_final(std::move(other.m_final))
    , m_temp(std::move(other.m_temp))
    , m_nameTaken(other.m_nameTaken)
{
    other.m_temp.clear();
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept
{
    if (this != &other) {
        Discard();
        m_file = std::move(other.m_file);
        m_final = std::move(other.m_final);
        m_temp = std::move(other.m_temp);
        m_nameTaken = other.m_nameTaken;
        other.m_temp.clear();
    }
    return *this;
}

PendingFile PendingFile::Create(const QString& finalPath)
{
    PendingFile pending;
    if (finalPath.isEmpty())
        return pending;
    pending.m_final = NativePath(finalPath);
#if defined(O_TMPFILE)
    // An unnamed file is named later through /proc/self/fd; without /proc (a bare
    // chroot) it could never be, so a hidden name is used from the start.
    const int fd = UnnamedFilesAllowed() && ::access("/proc/self/fd", X_OK) == 0
        ? OpenRetrying(FolderOf(pending.m_final), O_TMPFILE | O_RDWR, 0666)
        : -1;
    if (fd >= 0) {
        pending.m_file = RawFile(fd);
        return pending;
    }
    // Not every file system makes unnamed files (EOPNOTSUPP, EISDIR on older
    // kernels); any other error will show again below.
#endif
    // Here a killed run leaves its hidden file behind: clear those of runs long gone.
    RemoveAbandoned(FolderOf(pending.m_final));
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray temp = TemporaryNameFor(pending.m_final);
        const int fd = OpenRetrying(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            pending.m_file = RawFile(fd);
            pending.m_temp = temp;
            return pending;
        }
        const int error = errno;
        if (error != EEXIST) {
            qCWarning(lcEngine) << "cannot create a file beside" << finalPath << ":" << strerror(error);
            break;
        }
    }
    pending.m_final.clear();
    return pending;
}

bool PendingFile::NameHidden()
{
    // An unnamed file gets a hidden name first: linking cannot replace a name.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_file.Descriptor());
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray temp = TemporaryNameFor(m_final);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temp.constData(), AT_SYMLINK_FOLLOW) == 0) {
            m_temp = temp;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool PendingFile::Park()
{
    if (!m_file.IsOpen())
        return false;
    if ((m_temp.isEmpty() && !NameHidden()) || !m_file.Close()) {
        const int error = errno;
        qCWarning(lcEngine) << "cannot keep the new file beside" << m_final << ":" << strerror(error);
        Discard();
        errno = error;
        return false;
    }
    return true;
}

bool PendingFile::Commit(Flush flush, Standing standing, FileIdentity examined)
{
    m_nameTaken = false;
    if (IsParked())
        return Name(flush, standing, examined);
    if (!m_file.IsOpen())
        return false;
    if (flush == Flush::Yes && !m_file.SyncData()) {
        const int error = errno;
        qCWarning(lcEngine) << "cannot flush" << m_final << ":" << strerror(error);
        Discard();
        return false;
    }
    if (m_temp.isEmpty() && !NameHidden()) {
        const int error = errno;
        qCWarning(lcEngine) << "cannot name the new file beside" << m_final << ":" << strerror(error);
        Discard();
        return false;
    }
    if (!m_file.Close()) {
        const int error = errno;
        qCWarning(lcEngine) << "closing" << m_final << "failed:" << strerror(error);
        Discard();
        return false;
    }
    return Name(flush, standing, examined);
}

bool PendingFile::Name(Flush flush, Standing standing, FileIdentity examined)
{
    struct stat st;
    if (::lstat(m_final.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        qCWarning(lcEngine) << "not replacing" << m_final << ": it is a folder or a special file";
        Discard();
        return false;
    }
    bool named = false;
    switch (standing) {
    case Standing::Replace: named = ::rename(m_temp.constData(), m_final.constData()) == 0; break;
    case Standing::MustBeFree: named = RenameNoReplace(m_temp, m_final); break;
    case Standing::ReplaceExamined: named = RenameReplacing(m_temp, m_final, examined); break;
    }
    if (!named) {
        const int error = errno;
        m_nameTaken = error == EEXIST;
        qCWarning(lcEngine) << "cannot put" << m_final << "in place:" << strerror(error);
        Discard();
        return false;
    }
    m_temp.clear();
    if (flush == Flush::Yes && !SyncFolder(FolderOf(m_final))) {
        // The file is in place, but the rename may not survive a power cut: whoever
        // would delete something on the strength of it must not.
        const int error = errno;
        qCWarning(lcEngine) << "cannot flush the folder of" << m_final << ":" << strerror(error);
        return false;
    }
    return true;
}

bool PendingFile::Write(const QByteArray& bytes)
{
    const off_t at = ::lseek(m_file.Descriptor(), 0, SEEK_CUR);
    if (at < 0 || !WriteAllAt(m_file.Descriptor(), at, bytes.constData(), bytes.size()))
        return false;
    return ::lseek(m_file.Descriptor(), at + bytes.size(), SEEK_SET) >= 0;
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes, int mode, PendingFile::Standing standing,
    FileIdentity examined)
{
    PendingFile file = PendingFile::Create(path);
    if (!file.IsOpen() || !file.Write(bytes))
        return false;
    // Best effort: FAT, exFAT and NTFS through FUSE store no permissions and refuse
    // (EPERM, ENOSYS); the file is then as the folder's mount makes every file.
    if (::fchmod(file.File().Descriptor(), static_cast<mode_t>(mode)) != 0) {
        const int error = errno;
        qCInfo(lcEngine) << "permissions of" << path << "not set:" << strerror(error);
    }
    return file.Commit(PendingFile::Flush::No, standing, examined);
}

void PendingFile::Discard()
{
    if (m_file.IsOpen())
        m_file.Close();
    if (!m_temp.isEmpty()) {
        ::unlink(m_temp.constData());
        m_temp.clear();
    }
}

namespace {

// Set by tests to take the hidden-name path a file system without O_TMPFILE takes.
bool g_unnamedFiles = true;

} // namespace

bool UnnamedFilesAllowed()
{
    return g_unnamedFiles;
}

void AllowUnnamedFiles(bool allowed)
{
    g_unnamedFiles = allowed;
}
