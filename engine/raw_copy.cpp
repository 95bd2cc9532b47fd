#include "engine/raw_copy.h"

#include "engine/engine_log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(Q_OS_LINUX)
#include <sys/sendfile.h>
#endif

namespace {

QByteArray NativePath(const QString& path)
{
    return QFile::encodeName(path);
}

int OpenRetrying(const QByteArray& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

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
    other.m_fd = -1;
}

RawFile& RawFile::operator=(RawFile&& other) noexcept
{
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
    if (file.IsOpen() && (::fstat(file.m_fd, &st) != 0 || !S_ISREG(st.st_mode) || !MakeBlocking(file.m_fd)))
        return RawFile();
#if defined(POSIX_FADV_SEQUENTIAL)
    // Read front to back once: a larger read-ahead, as cat and split ask for.
    if (file.IsOpen())
        ::posix_fadvise(file.m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return file;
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
    return current >= length || ::ftruncate(m_fd, length) == 0;
}

bool RawFile::SyncData()
{
    if (m_fd < 0)
        return false;
#if defined(Q_OS_DARWIN)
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

void RemoveAbandonedFiles(const QByteArray& folder)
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

FileIdentity LinkIdentity(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return {};
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

// Gives `temp` the name `final` only while nothing stands there; false with errno
// EEXIST when something does.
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

std::optional<FileIdentity> ItemIdentity(const QString& path)
{
    const FileIdentity identity = LinkIdentity(NativePath(path));
    if (identity == FileIdentity {})
        return std::nullopt;
    return identity;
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
    RemoveAbandonedFiles(FolderOf(pending.m_final));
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

bool PendingFile::Commit(Flush flush, Standing standing, FileIdentity examined)
{
    m_nameTaken = false;
    if (!m_file.IsOpen())
        return false;
    struct stat st;
    if (::lstat(m_final.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        qCWarning(lcEngine) << "not replacing" << m_final << ": it is a folder or a special file";
        Discard();
        return false;
    }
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

bool WriteAllAt(int fd, qint64 offset, const void* data, qint64 length)
{
    const auto* bytes = static_cast<const char*>(data);
    for (qint64 done = 0; done < length;) {
        const ssize_t put = ::pwrite(fd, bytes + done, static_cast<size_t>(length - done), offset + done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
}

qint64 ReadAllAt(int fd, qint64 offset, void* buffer, qint64 length)
{
    auto* bytes = static_cast<char*>(buffer);
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, bytes + done, static_cast<size_t>(length - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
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

namespace {

// A paced copy aims at kernel calls of about this long, within these sizes.
constexpr qint64 kSliceTargetMs = 20;
constexpr qint64 kFirstSlice = qint64 {1024} * 1024;
constexpr qint64 kSmallestSlice = qint64 {64} * 1024;
constexpr qint64 kLargestSlice = qint64 {8} * 1024 * 1024;

} // namespace

ByteCopier::ByteCopier(qint64 bufferSize)
    : m_bufferSize(std::max<qint64>(bufferSize, 1))
#if defined(Q_OS_LINUX)
    , m_method(Method::CopyFileRange)
#else
    , m_method(Method::ReadWrite)
#endif
    , m_slice(kFirstSlice)
{ }

ByteCopier::~ByteCopier() = default;

ByteCopier::Range ByteCopier::NextDataRange(int in, const FileIdentity& input, qint64 pos, qint64 end)
{
    Range range {Range::Data, pos, end};
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
    if (!m_seekData)
        return range;
    if (input == m_extentOf && pos >= m_extentStart && pos < m_extentEnd) {
        range.end = std::min(m_extentEnd, end);
        return range;
    }
    const off_t data = ::lseek(in, pos, SEEK_DATA);
    if (data < 0 && errno == ENXIO) {
        // No data from pos on: the rest of the file is a hole, or the file ends
        // before pos. The second case is a short read.
        struct stat st;
        if (::fstat(in, &st) != 0 || st.st_size < end) {
            qCWarning(lcEngine) << "the input ended before" << end << "bytes";
            range.kind = Range::Failed;
        } else {
            range.kind = Range::RestIsHole;
        }
        return range;
    }
    if (data < 0) {
        m_seekData = false; // this filesystem cannot tell; copy everything
        return range;
    }
    range.start = std::min<qint64>(data, end);
    if (range.start < end) {
        const off_t hole = ::lseek(in, range.start, SEEK_HOLE);
        if (hole >= 0) {
            range.end = std::min<qint64>(hole, end);
            m_extentOf = input;
            m_extentStart = data;
            m_extentEnd = hole;
        }
    }
#else
    Q_UNUSED(in);
    Q_UNUSED(input);
#endif
    return range;
}

bool ByteCopier::Copy(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count)
{
    m_moved = 0;
    const qint64 end = inOffset + count;
    FileIdentity input;
    if (m_seekData) {
        struct stat st;
        if (::fstat(in, &st) != 0) {
            const int error = m_lastError = errno;
            qCWarning(lcEngine) << "cannot examine the input:" << strerror(error);
            return false;
        }
        input = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
    }
    qint64 pos = inOffset;
    while (pos < end) {
        const Range range = NextDataRange(in, input, pos, end);
        if (range.kind == Range::Failed)
            return false;
        if (range.kind == Range::RestIsHole)
            return true; // nothing left to write: the output keeps a hole there
        // [pos, range.start) is a hole: the output gets one there by not writing it.
        if (range.start < range.end
            && !CopyData(in, range.start, out, outOffset + (range.start - inOffset), range.end - range.start))
            return false;
        pos = std::max(range.end, range.start);
    }
    return true;
}

bool ByteCopier::CopyData(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count)
{
    Transfer transfer {in, inOffset, out, outOffset, count};
    QElapsedTimer clock;
    while (transfer.count > 0) {
        // Paced, the range goes in slices; otherwise whole.
        Transfer slice = transfer;
        if (m_pace)
            slice.count = std::min(transfer.count, m_slice);
        const qint64 asked = slice.count;
        clock.start();
        Step step = Step::Failed;
        switch (m_method) {
        case Method::CopyFileRange: step = CopyByKernel(slice); break;
        case Method::SendFile: step = CopyBySendFile(slice); break;
        case Method::ReadWrite: step = CopyByReadWrite(slice); break;
        }
        if (step == Step::Failed)
            return false;
        const qint64 moved = asked - slice.count;
        transfer.Advance(moved);
        m_moved += moved;
        if (step == Step::TryNext)
            m_method = m_method == Method::CopyFileRange ? Method::SendFile : Method::ReadWrite;
        if (!m_pace)
            continue;
        // Shrinks at once when a call was slow, grows by a quarter at most when it was quick:
        // a burst from the read-ahead must not make the next call a long one.
        const qint64 elapsed = std::max<qint64>(clock.elapsed(), 1);
        if (moved > 0) {
            const qint64 fitting = moved * kSliceTargetMs / elapsed;
            m_slice = std::clamp(std::min(fitting, m_slice + m_slice / 4), kSmallestSlice, kLargestSlice);
        }
        if (transfer.count > 0 && !m_pace()) {
            m_interrupted = true;
            return false;
        }
    }
    return true;
}

ByteCopier::Step ByteCopier::CopyByKernel(Transfer& t)
{
#if defined(Q_OS_LINUX)
    while (t.count > 0) {
        loff_t inPos = t.inOffset;
        loff_t outPos = t.outOffset;
        const ssize_t n = ::copy_file_range(t.in, &inPos, t.out, &outPos, static_cast<size_t>(t.count), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // These say the kernel cannot copy between these two files here (other
            // file systems, special files, old kernels): sendfile may still.
            const int error = errno;
            if (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF
                || error == EPERM || error == ETXTBSY)
                return Step::TryNext;
            m_lastError = error;
            qCWarning(lcEngine) << "copy_file_range failed:" << strerror(error);
            return Step::Failed;
        }
        if (n == 0)
            return Step::TryNext; // a quirk or the real end of the input: read/write tells
        t.Advance(n);
    }
    return Step::Done;
#else
    Q_UNUSED(t);
    return Step::TryNext;
#endif
}

ByteCopier::Step ByteCopier::CopyBySendFile(Transfer& t)
{
#if defined(Q_OS_LINUX)
    // sendfile writes at the output's file position, so that position is set first;
    // an output that cannot seek goes to read/write.
    if (::lseek(t.out, t.outOffset, SEEK_SET) < 0)
        return Step::TryNext;
    while (t.count > 0) {
        off_t inPos = t.inOffset;
        // sendfile moves at most about 2 GiB per call.
        const size_t chunk = static_cast<size_t>(std::min<qint64>(t.count, 0x40000000));
        const ssize_t n = ::sendfile(t.out, t.in, &inPos, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
                return Step::TryNext;
            m_lastError = error;
            qCWarning(lcEngine) << "sendfile failed:" << strerror(error);
            return Step::Failed;
        }
        if (n == 0)
            return Step::TryNext;
        t.Advance(n);
    }
    return Step::Done;
#else
    Q_UNUSED(t);
    return Step::TryNext;
#endif
}

ByteCopier::Step ByteCopier::CopyByReadWrite(Transfer& t)
{
    if (!m_buffer)
        m_buffer = std::make_unique<char[]>(static_cast<size_t>(m_bufferSize));
    while (t.count > 0) {
        const size_t want = static_cast<size_t>(std::min(t.count, m_bufferSize));
        const ssize_t got = ::pread(t.in, m_buffer.get(), want, t.inOffset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = m_lastError = errno;
            qCWarning(lcEngine) << "read failed:" << strerror(error);
            return Step::Failed;
        }
        if (got == 0) {
            qCWarning(lcEngine) << "the input ended" << t.count << "bytes early";
            return Step::Failed;
        }
        if (!WriteBuffer(t, got))
            return Step::Failed;
        t.Advance(got);
    }
    return Step::Done;
}

bool ByteCopier::WriteBuffer(const Transfer& t, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        const ssize_t put
            = ::pwrite(t.out, m_buffer.get() + done, static_cast<size_t>(count - done), t.outOffset + done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            const int error = m_lastError = put < 0 ? errno : ENOSPC;
            qCWarning(lcEngine) << "write failed:" << (put < 0 ? strerror(error) : "nothing written");
            return false;
        }
        done += put;
    }
    return true;
}
