/*
 * Answers questions about path texts: their folder part, and whether they name an existing item,
 * file, folder or regular file. Each existence check goes through StatOf, which refuses any text
 * that is not a path reference before calling stat on the bytes NativePath gives.
 */
#include "text/path_parts.h"

#include "text/native_path.h"

#include <QDir>

#include <sys/stat.h>

namespace {

// What a path reference names, a link followed; false when nothing.
bool StatOf(const QString& text, struct stat& st)
{
    // The && stops before stat for an empty or relative text, so such a text never names anything
    // here.
    return IsPathReference(text) && ::stat(NativePath(text).constData(), &st) == 0;
}

} // namespace

bool IsPathReference(const QString& text)
{
    return !text.isEmpty() && IsAbsolutePath(text) && !text.contains(QChar::ReplacementCharacter);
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
    // Taken before the chop, so "/" still counts as rooted: it becomes empty, has no separator
    // left, and is set back to "/" below.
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
    struct stat st;
    return StatOf(text, st);
}

bool PathNamesFolder(const QString& text)
{
    struct stat st;
    return StatOf(text, st) && S_ISDIR(st.st_mode);
}

bool PathNamesFile(const QString& text)
{
    struct stat st;
    return StatOf(text, st) && !S_ISDIR(st.st_mode);
}

bool PathNamesRegularFile(const QString& text)
{
    struct stat st;
    return StatOf(text, st) && S_ISREG(st.st_mode);
}

qint64 FileLength(const QString& text)
{
    struct stat st;
    return StatOf(text, st) && S_ISREG(st.st_mode) ? static_cast<qint64>(st.st_size) : 0;
}
