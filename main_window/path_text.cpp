/*
 * Trims one trailing separator from a path text or a field, and cuts a file path back to its
 * folder, working on the text alone.
 */
#include "main_window/path_text.h"

#include "text/path_parts.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

QString WithoutTrailingSeparator(const QString& text)
{
    if (text.size() > 1 && text.endsWith(PathSeparator()))
        return text.left(text.size() - 1);
    return text;
}

void DropTrailingSeparator(QLineEdit* field)
{
    const QString text = field->text();
    const QString shorter = WithoutTrailingSeparator(text);
    if (shorter != text)
        field->setText(shorter);
}

QString FolderWithSeparator(const QString& filePath)
{
    const QString name = QFileInfo(filePath).fileName();
    // A path ending in a separator has an empty file name, so it comes back whole.
    return filePath.left(filePath.size() - name.size());
}
