#pragma once

// What Return and Enter do in a window, the same under every platform theme. Some
// themes (GTK's) let these keys press the focused button or toggle the focused check
// box, so a window that answers Return by itself would close, or lose a setting,
// depending on the desktop it runs on. A window shortcut takes both keys before the
// focused control sees them and runs the window's own action.

#include <functional>

class QWidget;

// Return and Enter anywhere in the window (its pop-up lists excepted, which take the
// keys while open) run `action`; an empty action makes them do nothing.
void SetReturnAction(QWidget* window, const std::function<void()>& action);
