#pragma once

// Where the tests find the preferences file of the running test executable, and
// small helpers to set up and read it byte for byte.

#include "settings/prefs_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace PrefsTest {

inline QString PrefsFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .absoluteFilePath(QStringLiteral("Brackenhold"));
}

inline QString PrefsPath()
{
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QDir(PrefsFolder()).absoluteFilePath(PrefsFileNameFor(exe));
}

// Removes the folder "Brackenhold" with everything in it.
inline bool RemovePrefsFolder()
{
    QDir folder(PrefsFolder());
    return !folder.exists() || folder.removeRecursively();
}

inline bool WritePrefsFile(const QByteArray& content)
{
    if (!QDir().mkpath(PrefsFolder()))
        return false;
    QFile file(PrefsPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The file's bytes; a null array when there is no file.
inline QByteArray ReadPrefsFile()
{
    QFile file(PrefsPath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray content = file.readAll();
    if (content.isNull())
        content = QByteArray(""); // an empty file is not a missing one
    return content;
}

} // namespace PrefsTest
