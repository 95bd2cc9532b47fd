#pragma once

#include <QLineEdit>

class QMimeData;

// A text field that holds a path: it takes dropped files and folders (the first item
// of a drag) and reports contextual clicks so the window can pop up its Edit menu.
class PathField : public QLineEdit {
    Q_OBJECT
public:
    explicit PathField(QWidget* parent = nullptr);

signals:
    // The local path of the first item of a drop.
    void ItemDropped(const QString& path);
    // A mouse press, before the field handles it as usual.
    void MousePressed(QMouseEvent* event);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// The local path of the first item a drag carries, or the empty text.
QString FirstDroppedPath(const QMimeData* data);
