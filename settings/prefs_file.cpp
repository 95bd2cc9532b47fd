#include "settings/prefs_file.h"

#include "text/native_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Line ends as the platform's text files have them, for lines the program writes.
#if defined(Q_OS_WIN)
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

// Larger is not a preferences file: it reads as empty and is never rewritten.
constexpr qint64 kMaxPrefsBytes = qint64 {1024} * 1024;

QString PrefsFileBaseName()
{
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    return PrefsFileNameFor(name);
}

// Locates the file, creating the folder "Brackenhold" on every call. Empty when the
// configuration folder cannot be found or the folder cannot be made.
QString LocatePrefsFile()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return QString();
    const QString folder = QDir(config).absoluteFilePath(QStringLiteral("Brackenhold"));
    if (!QDir().mkpath(folder))
        return QString();
    return QDir(folder).absoluteFilePath(PrefsFileBaseName());
}

struct Line {
    QString key;
    QString value;
    // The line as it stands in the file, without its line end. A line that is not
    // updated is written back with these bytes, so a hand-edited line (one without
    // "=", or with bytes that are not UTF-8) keeps its text exactly.
    QByteArray bytes;
    QByteArray end = kLineEnd; // "\r\n" or "\r" kept where a hand-edited line had it
    bool changed = false;
};

// Reads the file's bytes; false when it cannot be read, or is not a regular file of
// a sane size. Opened without blocking, so a named pipe in its place cannot hold the
// program up, and checked before a byte is read, so a device cannot fill the memory.
bool ReadPrefsBytes(const QString& path, QByteArray& content)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxPrefsBytes;
    if (ok) {
        // One byte more than the limit shows a file that grew meanwhile.
        content.resize(static_cast<qsizetype>(kMaxPrefsBytes) + 1);
        qsizetype done = 0;
        while (done < content.size()) {
            const ssize_t got = ::read(fd, content.data() + done, static_cast<size_t>(content.size() - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            done += got;
        }
        content.truncate(done);
        ok = ok && done <= kMaxPrefsBytes;
    }
    ::close(fd);
    return ok;
}

// Reads the file's lines; false when it cannot be read. A line ends at LF, CRLF or a
// lone CR (an old Mac editor's), and each keeps its own end when written back.
bool ReadLines(const QString& path, std::vector<Line>& lines)
{
    QByteArray content;
    if (!ReadPrefsBytes(path, content))
        return false;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = start;
        while (end < content.size() && content.at(end) != '\n' && content.at(end) != '\r')
            ++end;
        Line line;
        QByteArray bytes = content.mid(start, end - start);
        if (end == content.size())
            line.end = kLineEnd; // the last line had no end: it gets one when written
        else if (content.at(end) == '\r' && end + 1 < content.size() && content.at(end + 1) == '\n')
            line.end = "\r\n";
        else
            line.end = QByteArray(1, content.at(end));
        start = end + (end == content.size() ? 0 : line.end.size());
        // Split at the first "=": a value may hold "=" (a path can), a key never does.
        // A line without "=" is a key with the empty value. A value is kept byte for
        // byte: a folder's path may hold bytes that are not UTF-8.
        const qsizetype eq = bytes.indexOf('=');
        line.key = QString::fromUtf8(eq < 0 ? bytes : bytes.left(eq));
        if (eq >= 0)
            line.value = PathFromNative(bytes.mid(eq + 1));
        line.bytes = bytes;
        lines.push_back(std::move(line));
        if (end == content.size())
            break;
    }
    return true;
}

bool SameKey(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QString PrefsFileNameFor(const QString& executableName)
{
    QString name = executableName;
    name.replace(QLatin1String(".EXE"), QString());
    name.replace(QLatin1String(".exe"), QString());
    name.replace(QLatin1String(".Debug"), QString());
    return name + QLatin1String(".prefs");
}

QString PrefFileName()
{
    const QString path = LocatePrefsFile();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    return QDir::toNativeSeparators(path);
}

QString GetPref(const QString& key)
{
    const QString path = LocatePrefsFile();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    std::vector<Line> lines;
    if (!ReadLines(path, lines))
        return QString();
    for (const Line& line : lines) {
        if (SameKey(line.key, key))
            return line.value;
    }
    return QString();
}

void PutPref(const QString& key, const QString& value)
{
    const QString path = LocatePrefsFile();
    if (path.isEmpty())
        return;
    // A line break in a value would start a line of its own (a key of someone
    // else's choosing); such a value is stored as the empty text.
    const bool breaks = value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
    const QString stored = breaks ? QString() : value;

    std::vector<Line> lines;
    if (QFileInfo::exists(path) && !ReadLines(path, lines))
        return; // unreadable: leave it as it is
    // The first line with this key is the one read, so it is the one updated; a
    // hand-edited line without "=" gains one.
    bool found = false;
    for (Line& line : lines) {
        if (SameKey(line.key, key)) {
            line.value = stored;
            line.changed = true;
            found = true;
            break;
        }
    }
    if (!found) {
        Line line;
        line.key = key;
        line.value = stored;
        line.changed = true;
        lines.push_back(std::move(line));
    }

    QByteArray content;
    for (const Line& line : lines) {
        if (line.changed) {
            // The key keeps the letter case of its first storing.
            content += line.key.toUtf8();
            content += '=';
            content += NativePath(line.value);
            content += kLineEnd;
        } else {
            content += line.bytes;
            content += line.end;
        }
    }
    // Written beside the old file and renamed over it: a crash or a full disk in the
    // middle leaves the old file whole. QSaveFile refuses an existing file the user
    // may not write to, as a rewrite in place would. Unbuffered, so that a failed or
    // short write shows in write()'s result: a buffered one would fail only in the
    // flush inside commit(), which does not check it and renames the cut-off file
    // over the old one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}
