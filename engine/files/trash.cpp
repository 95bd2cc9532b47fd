#include "engine/files/trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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
#endif

} // namespace

bool MoveFileToTrash(const QString& path)
{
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
