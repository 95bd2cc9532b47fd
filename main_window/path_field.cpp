/*
 * Lets a path field take dropped items: FirstDroppedPath turns the first URL a drag carries into a
 * native path with its trailing separators stripped, and the drag enter, move and drop handlers
 * accept a drag only when that path is non-empty. A drop then emits ItemDropped with the path, and
 * each mouse press goes out through MousePressed before the line edit handles it.
 */
#include "main_window/path_field.h"

#include "text/native_path.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>

QString FirstDroppedPath(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty())
        return QString();
    QString path = QDir::toNativeSeparators(PathOfFileUrl(urls.first()));
    if (path.isEmpty())
        return QString();
    // A dragged folder may come as ".../name/"; the field holds it without the slash.
    while (path.size() > 1 && path.endsWith(QDir::separator()))
        path.chop(1);
    return path;
}

PathField::PathField(QWidget* parent)
    : QLineEdit(parent)
{
    setAcceptDrops(true);
    // The window pops up its own Edit menu instead of the field's.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void PathField::dragEnterEvent(QDragEnterEvent* event)
{
    if (!FirstDroppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PathField::dragMoveEvent(QDragMoveEvent* event)
{
    if (!FirstDroppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PathField::dropEvent(QDropEvent* event)
{
    const QString path = FirstDroppedPath(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit ItemDropped(path);
}

void PathField::mousePressEvent(QMouseEvent* event)
{
    emit MousePressed(event);
    QLineEdit::mousePressEvent(event);
}
