#include "messages/message_windows.h"

#include "text/program_name.h"
#include "widgets/fitted_layout.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry, bool wrap)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setWordWrap(wrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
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

QLabel* MakeCanvas(QWidget* parent, const QPoint& at)
{
    auto* canvas = new QLabel(parent);
    canvas->setObjectName(QStringLiteral("Canvas1"));
    canvas->setGeometry(QRect(at, QSize(48, 48)));
    canvas->setScaledContents(true);
    return canvas;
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

void SetUpPanel(QDialog* dialog, const QSize& size)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setWindowTitle(QStringLiteral("Untitled"));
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
{ }

void MessageWindowBase::SetMessage(const QString& text)
{
    stMsg->setText(text);
    // Every caption whole, the message too, in whatever font the desktop gives.
    FitCaptions(this);
    Place(this);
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
    stMsg = MakeLabel(this, "stMsg", QRect(20, 14, 371, 59), true);
    btnOk = MakeButton(this, "btnOk", QStringLiteral("Ok"), QRect(311, 85, 80, 20), true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

YesNoWindow::YesNoWindow(QWidget* parent)
    : MessageWindowBase(parent)
{
    setObjectName(QStringLiteral("YesNoWindow"));
    SetUpPanel(this, QSize(411, 125));
    stMsg = MakeLabel(this, "stMsg", QRect(20, 14, 371, 59), true);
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
    Canvas1 = MakeCanvas(this, QPoint(20, 14));
    stMsg = MakeLabel(this, "stMsg", QRect(80, 14, 287, 80), true);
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
    Canvas1 = MakeCanvas(this, QPoint(20, 18));
    stMsg = MakeLabel(this, "stMsg", QRect(88, 18, 240, 20), false);
    btnOk = MakeButton(this, "btnOk", QStringLiteral("OK"), QRect(248, 50, 80, 20), true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}
