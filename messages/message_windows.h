#pragma once

// The modal message windows. Each is created for one showing and destroyed after it,
// so no text, icon or answer carries over. Controls keep the program's names as their
// object names.

#include <QDialog>
#include <QHash>
#include <QRect>

class QLabel;
class QPushButton;

// What the message windows share: a message label, and no cancel button, so Escape
// does nothing (Return presses the default button, whatever control has the focus).
// The message wraps at the window's width (at most half the screen's), long names
// anywhere; the window grows in height for it, the icon and buttons keep their size.
class MessageWindowBase : public QDialog {
    Q_OBJECT
public:
    explicit MessageWindowBase(QWidget* parent = nullptr);
    void SetMessage(const QString& text);

    QLabel* stMsg = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Lays the window out for the message now in stMsg, from the geometry first laid out.
    void FitMessage();
    // A panel without a title bar draws its own edge, so it stands out from the
    // window it covers.
    void paintEvent(QPaintEvent* event) override;

private:
    QSize m_windowReference;
    QHash<QWidget*, QRect> m_reference;
};

// A plain message with "Ok": a modal panel without a title bar, over its parent,
// titled with the program's name for the taskbar and screen readers.
class OkWindow : public MessageWindowBase {
    Q_OBJECT
public:
    explicit OkWindow(QWidget* parent = nullptr);

    QPushButton* btnOk;
};

// A question with "Yes" and "No" (the default): same frame as OkWindow.
class YesNoWindow : public MessageWindowBase {
    Q_OBJECT
public:
    explicit YesNoWindow(QWidget* parent = nullptr);

    QPushButton* btnYes;
    QPushButton* btnNo;
};

// An error message beside an icon, with "OK"; titled "Brackenhold Sundra", no close box.
class NotifyWindow : public MessageWindowBase {
    Q_OBJECT
public:
    explicit NotifyWindow(QWidget* parent = nullptr);
    void SetPicture(const QPixmap& picture);

    QLabel* Canvas1;
    QPushButton* btnOk;
};

// The completion dialog: the tick and its sentence, with "OK".
class AlertWindow : public MessageWindowBase {
    Q_OBJECT
public:
    explicit AlertWindow(QWidget* parent = nullptr);

    QLabel* Canvas1;
    QPushButton* btnOk;
};

// Shows the completion dialog modally with the given text; returns when it is closed.
namespace Messages {
void ShowAlertWindow(const QString& text);
} // namespace Messages

// The window messages belong to when no window of the program is active: the main
// window registers itself here.
void SetMessageOwner(QWidget* window);

// The window a new message window is placed over: the active window, else the
// registered owner (the main window).
QWidget* MessageParent();
