#include "text/path_parts.h"

#include <QFileInfo>

#include <QDir>

bool IsPathReference(const QString& text)
{
    return !text.isEmpty() && QDir::isAbsolutePath(text) && !text.contains(QChar::ReplacementCharacter);
}

QChar PathSeparator()
{
    return QDir::separator();
}

QString GetFolderName(const QString& pathText, FolderSeparator separator)
{
    const QChar sep = PathSeparator();
    QString p = pathText.trimmed();
    if (p.isEmpty())
        return p;
    const bool rooted = p.startsWith(sep);
    if (p.endsWith(sep))
        p.chop(1);
    const qsizetype last = p.lastIndexOf(sep);
    if (last >= 0) {
        p.truncate(last + 1);
        if (separator == FolderSeparator::Drop)
            p.chop(1);
    }
    // On a POSIX system the root folder is named by the separator alone.
    if (p.isEmpty() && rooted)
        p = sep;
    return p;
}

bool PathNamesItem(const QString& text)
{
    return IsPathReference(text) && QFileInfo::exists(text);
}

bool PathNamesFolder(const QString& text)
{
    return IsPathReference(text) && QFileInfo(text).isDir();
}
