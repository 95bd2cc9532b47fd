#include "engine/files/trash.h"

#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// A freedesktop Trash keeps its items in ".../Trash/files", ".../.Trash-UID/files"
// or ".../.Trash/UID/files".
bool IsInFreedesktopTrash(const QString& trashedPath)
{
    const QFileInfo item(trashedPath);
    const QDir files = item.absoluteDir();
    if (files.dirName() != QLatin1String("files"))
        return false;
    QDir trash = files;
    if (!trash.cdUp())
        return false;
    const QString name = trash.dirName();
    if (name == QLatin1String("Trash") || name.startsWith(QLatin1String(".Trash-")))
        return true;
    QDir shared = trash;
    return shared.cdUp() && shared.dirName() == QLatin1String(".Trash");
}

// Qt's Trash takes a path as UTF-8 text, so a name that is not UTF-8 never reaches
// it. Such a file goes to the freedesktop.org Trash here, byte for byte: the home
// Trash when it is on the same file system, else ".Trash-UID" at the top of the
// file system the file is on (made private when missing, refused when it is a link
// or not this user's).
bool MakeFolder(const QByteArray& path, bool ownOnly = false)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && (!ownOnly || st.st_uid == ::geteuid());
}

// The top of the file system that holds `folder`: the last parent on its device.
QByteArray TopOfFileSystem(QByteArray folder, dev_t device)
{
    while (folder.size() > 1) {
        const qsizetype cut = folder.lastIndexOf('/');
        const QByteArray parent = cut <= 0 ? QByteArray("/") : folder.left(cut);
        struct stat st;
        if (::stat(parent.constData(), &st) != 0 || st.st_dev != device)
            break;
        folder = parent;
    }
    return folder;
}

QByteArray TrashFor(const QByteArray& item, dev_t device)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    struct stat home;
    if (!dataHome.isEmpty() && QDir().mkpath(dataHome) && ::stat(NativePath(dataHome).constData(), &home) == 0
        && home.st_dev == device) {
        const QByteArray trash = NativePath(dataHome) + "/Trash";
        return MakeFolder(trash) ? trash : QByteArray();
    }
    // The folder as it really is: reached through a link to another file system, the
    // walk up must go through that file system's folders.
    const qsizetype cut = item.lastIndexOf('/');
    char* real = ::realpath(cut <= 0 ? "/" : item.left(cut).constData(), nullptr);
    if (!real)
        return QByteArray();
    const QByteArray folder(real);
    std::free(real);
    const QByteArray top = TopOfFileSystem(folder, device);
    const QByteArray trash = (top == "/" ? QByteArray() : top) + "/.Trash-" + QByteArray::number(::geteuid());
    return MakeFolder(trash, true) ? trash : QByteArray();
}

bool MoveToTrashByBytes(const QString& path)
{
    const QByteArray item = NativePath(QDir::cleanPath(path));
    struct stat st;
    if (::lstat(item.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    const QByteArray trash = TrashFor(item, st.st_dev);
    if (trash.isEmpty() || !MakeFolder(trash + "/files") || !MakeFolder(trash + "/info"))
        return false;
    const QByteArray name = item.mid(item.lastIndexOf('/') + 1);
    const QByteArray info = "[Trash Info]\nPath=" + item.toPercentEncoding("/")
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + '\n';
    // The info file claims the name in the Trash; another item of the same name gets
    // a number.
    for (int copy = 1; copy < 1000; ++copy) {
        const QByteArray trashed = copy == 1 ? name : name + '.' + QByteArray::number(copy);
        const QByteArray infoPath = trash + "/info/" + trashed + ".trashinfo";
        const int fd = OpenRetrying(infoPath, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = ::write(fd, info.constData(), info.size()) == info.size();
        ::close(fd);
        if (written && RenameNoReplace(item, trash + "/files/" + trashed))
            return true;
        const bool taken = errno == EEXIST; // an item of that name without its info file
        ::unlink(infoPath.constData());
        if (!written || !taken)
            return false;
    }
    return false;
}
#endif

} // namespace

bool MoveFileToTrash(const QString& path)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (!IsUtf8Name(path))
        return MoveToTrashByBytes(path);
#endif
    const QFileInfo info(path);
    if (!info.exists() || (info.isDir() && !info.isSymLink()))
        return false;

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Qt 6.4 does not create the user's data folder that holds the home Trash; where
    // it is missing it "succeeds" by moving the file into a "files" folder under the
    // current directory.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty())
        QDir().mkpath(dataHome);
#endif

    QFile file(path);
    if (!file.moveToTrash())
        return false;

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QString trashed = file.fileName();
    if (trashed == path || !IsInFreedesktopTrash(trashed)) {
        if (trashed != path)
            QFile::rename(trashed, path); // put it back where it was
        return false;
    }
#endif
    return true;
}
