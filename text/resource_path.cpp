/*
 * Finds the Resources folder beside the executable's folder, and a named file within it.
 */
#include "text/resource_path.h"

#include <QCoreApplication>
#include <QDir>

QString ResourcesFolder()
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    return QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("Resources")));
}

QString ResourceFile(const QString& name)
{
    return QDir(ResourcesFolder()).absoluteFilePath(name);
}
