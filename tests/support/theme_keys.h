#pragma once

// A stand-in for a platform theme whose button keys include Return and Enter (GTK's):
// installed on a control, it presses the focused button or toggles the focused box on
// those keys. A window must take the keys before the control does.

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

class ThemePressesFocusedButton : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        button->click();
        return true;
    }
};
