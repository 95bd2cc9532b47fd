#include "messages/message_windows.h"

#include "text/program_name.h"
#include "widgets/fitted_layout.h"
#include "widgets/return_key.h"
#include "widgets/wrapped_label.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* label = new WrappedLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

QPushButton* MakeButton(
    QWidget* parent, const char* name, const QString& caption, const QRect& geometry, bool isDefault)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setAutoDefault(isDefault);
    button->setDefault(isDefault);
    return button;
}

// The icon beside the message; `meaning` is what a screen reader says for it.
QLabel* MakeCanvas(QWidget* parent, const QPoint& at, const QString& meaning)
{
    auto* canvas = new QLabel(parent);
    canvas->setObjectName(QStringLiteral("Canvas1"));
    canvas->setGeometry(QRect(at, QSize(48, 48)));
    canvas->setScaledContents(true);
    canvas->setAccessibleName(meaning);
    return canvas;
}

// The widest a message window gets: half the screen, so a long message makes the
// window taller, never wider than the user can take in at a glance.
int WidestWindow(const QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().width() / 2 : 0;
}

// A button keeps its size unless the desktop's font needs more room for its caption.
QSize ButtonSize(const QPushButton* button, const QSize& reference)
{
    const QSize room = CaptionRoom(button);
    constexpr int kCaptionPadding = 6; // above and below the caption, together
    return QSize(std::max(reference.width(), room.width()),
        std::max(reference.height(), button->fontMetrics().height() + kCaptionPadding));
}

QPointer<QWidget> g_owner;

// Panels without a title bar sit over the window they speak for; titled dialogs in the
// middle of the main screen.
void Place(QDialog* dialog)
{
    if (dialog->windowFlags() & Qt::FramelessWindowHint) {
        if (QWidget* parent = dialog->parentWidget()) {
            const QRect frame = parent->frameGeometry();
            dialog->move(frame.center().x() - dialog->width() / 2, frame.top() + 24);
        }
        return;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    }
}

// Panels have no title bar; the title still names the program for the taskbar and
// for screen readers, which announce a window by it.
void SetUpPanel(QDialog* dialog, const QSize& size)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setWindowTitle(ProgramName());
    dialog->setFixedSize(size);
    dialog->setModal(true);
    Place(dialog);
}

// Dialogs titled "Brackenhold Sundra", without a close box.
void SetUpTitledDialog(QDialog* dialog, const QSize& size)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->setWindowTitle(ProgramName());
    dialog->setFixedSize(size);
    dialog->setModal(true);
    Place(dialog);
}

} // namespace

void SetMessageOwner(QWidget* window)
{
    g_owner = window;
}

MessageWindowBase::MessageWindowBase(QWidget* parent)
    : QDialog(parent)
{
    // Return presses the default button whatever control has the focus, on every
    // platform theme: a question answered with Return is answered with its default.
    SetReturnAction(this, [this] {
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (button->isDefault() && button->isEnabled()) {
                button->click();
                return;
            }
        }
    });
}

void MessageWindowBase::SetMessage(const QString& text)
{
    stMsg->setText(text);
    setAccessibleDescription(text);
    FitMessage();
    Place(this);
}

void MessageWindowBase::FitMessage()
{
    // The geometry first laid out is the reference: each showing starts from it.
    if (m_reference.isEmpty()) {
        m_windowReference = size();
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            m_reference.insert(child, child->geometry());
    }
    const QSize window = m_windowReference;
    const int widest = WidestWindow(this);
    const int width = widest > 0 ? std::min(window.width(), widest) : window.width();
    const int narrower = window.width() - width;

    // The message wraps at the window's width and takes the height it needs.
    const QRect message = m_reference.value(stMsg);
    const int messageWidth = std::max(1, message.width() - narrower);
    const int messageHeight = std::max(message.height(), stMsg->heightForWidth(messageWidth));
    stMsg->setGeometry(message.x(), message.y(), messageWidth, messageHeight);
    int taller = messageHeight - message.height();

    // The buttons move down by as much; they keep their size and their side (or stay
    // centred), growing only where the font needs more room for the caption.
    int buttonsTaller = 0;
    for (QPushButton* button : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        const QRect reference = m_reference.value(button);
        const QSize size = ButtonSize(button, reference.size());
        const bool centred = std::abs(2 * reference.center().x() + 1 - window.width()) <= 2;
        const int right = window.width() - reference.right(); // the margin kept on the right
        const int x = centred ? (width - size.width()) / 2 : width - right - size.width() + 1;
        button->setGeometry(x, reference.y() + taller, size.width(), size.height());
        buttonsTaller = std::max(buttonsTaller, size.height() - reference.height());
    }
    setFixedSize(width, window.height() + taller + buttonsTaller);
}

void MessageWindowBase::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (!(windowFlags() & Qt::FramelessWindowHint))
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

void MessageWindowBase::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QWidget* MessageParent()
{
    // While the user is in another program, no window of this one is active: the
    // message still belongs to, and sits over, the program's main window.
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return g_owner;
}

OkWindow::OkWindow(QWidget* parent)
    : MessageWindowBase(parent)
{
    setObjectName(QStringLiteral("OkWindow"));
    SetUpPanel(this, QSize(411, 125));
    stMsg = MakeLabel(this, "stMsg", QRect(20, 14, 371, 59));
    btnOk = MakeButton(this, "btnOk", QStringLiteral("Ok"), QRect(311, 85, 80, 20), true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

YesNoWindow::YesNoWindow(QWidget* parent)
    : MessageWindowBase(parent)
{
    setObjectName(QStringLiteral("YesNoWindow"));
    SetUpPanel(this, QSize(411, 125));
    stMsg = MakeLabel(this, "stMsg", QRect(20, 14, 371, 59));
    btnYes = MakeButton(this, "btnYes", QStringLiteral("Yes"), QRect(219, 85, 80, 20), false);
    btnNo = MakeButton(this, "btnNo", QStringLiteral("No"), QRect(311, 85, 80, 20), true);
    connect(btnYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNo, &QPushButton::clicked, this, &QDialog::reject);
}

NotifyWindow::NotifyWindow(QWidget* parent)
    : MessageWindowBase(parent)
{
    setObjectName(QStringLiteral("NotifyWindow"));
    SetUpTitledDialog(this, QSize(387, 146));
    Canvas1 = MakeCanvas(this, QPoint(20, 14), QStringLiteral("Error"));
    stMsg = MakeLabel(this, "stMsg", QRect(80, 14, 287, 80));
    btnOk = MakeButton(this, "btnOk", QStringLiteral("OK"), QRect(153, 106, 80, 20), true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

void NotifyWindow::SetPicture(const QPixmap& picture)
{
    Canvas1->setPixmap(picture);
}

AlertWindow::AlertWindow(QWidget* parent)
    : MessageWindowBase(parent)
{
    setObjectName(QStringLiteral("AlertWindow"));
    SetUpTitledDialog(this, QSize(348, 90));
    Canvas1 = MakeCanvas(this, QPoint(20, 18), QStringLiteral("Done"));
    stMsg = MakeLabel(this, "stMsg", QRect(88, 18, 240, 20));
    btnOk = MakeButton(this, "btnOk", QStringLiteral("OK"), QRect(248, 50, 80, 20), true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}
