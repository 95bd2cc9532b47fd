#include "settings/prefs_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <vector>

namespace {

// Line ends as the platform's text files have them; reading splits at "\n" and
// drops a "\r" before it, so a file written on either kind reads the same.
#if defined(Q_OS_WIN)
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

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
    QByteArray end = kLineEnd; // "\r\n" kept where a hand-edited line had it
    bool changed = false;
};

// Reads the file's lines; false when it cannot be read.
bool ReadLines(const QString& path, std::vector<Line>& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    const QList<QByteArray> raw = content.split('\n');
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QByteArray bytes = raw.at(i);
        if (i == raw.size() - 1 && bytes.isEmpty())
            break; // after the last line's end
        Line line;
        if (bytes.endsWith('\r')) {
            bytes.chop(1);
            line.end = "\r\n";
        }
        // Split at the first "=": a value may hold "=" (a path can), a key never does.
        // A line without "=" is a key with the empty value.
        const qsizetype eq = bytes.indexOf('=');
        line.key = QString::fromUtf8(eq < 0 ? bytes : bytes.left(eq));
        if (eq >= 0)
            line.value = QString::fromUtf8(bytes.mid(eq + 1));
        line.bytes = bytes;
        lines.push_back(std::move(line));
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
            content += line.value.toUtf8();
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
