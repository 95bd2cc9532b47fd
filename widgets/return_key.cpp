#include "widgets/return_key.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

void SetReturnAction(QWidget* window, const std::function<void()>& action)
{
    // Keypad Enter arrives as Enter with the keypad modifier; shortcuts match it too.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), window);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(false);
        QObject::connect(shortcut, &QShortcut::activated, window, [action] {
            if (action)
                action();
        });
    }
}
