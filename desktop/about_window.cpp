#include "desktop/about_window.h"

#include "desktop/desktop_handover.h"
#include "desktop/maker.h"
#include "text/version.h"
#include "widgets/fitted_layout.h"
#include "widgets/pictures.h"
#include "widgets/return_key.h"
#include "widgets/scaled_font.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

namespace {

const QColor kLinkColour(0x00, 0x00, 0xff);

QLabel* MakeLabel(
    QWidget* parent, const char* name, const QRect& geometry, int pointSize, bool bold, const QColor& colour)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = ScaledFont(QApplication::font(), pointSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A link: underlined blue text that reacts to the mouse (see eventFilter) and, reached
// with Tab, to Return. A screen reader hears what it does, then the address.
QLabel* MakeLink(QWidget* parent, const char* name, const QRect& geometry, const QString& helpTag,
    const QString& accessibleName)
{
    QLabel* label = MakeLabel(parent, name, geometry, 12, false, kLinkColour);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setToolTip(helpTag);
    label->setFocusPolicy(Qt::StrongFocus);
    label->setTextInteractionFlags(Qt::LinksAccessibleByKeyboard);
    label->setAccessibleName(accessibleName);
    label->setAccessibleDescription(helpTag);
    return label;
}

// The focused link is drawn in the selection colours, so the keyboard user sees where
// Return will go.
void ShowFocus(QLabel* link, bool focused)
{
    link->setAutoFillBackground(focused);
    QPalette palette = link->palette();
    palette.setColor(
        QPalette::WindowText, focused ? link->palette().color(QPalette::HighlightedText) : kLinkColour);
    palette.setColor(QPalette::Window, link->palette().color(QPalette::Highlight));
    link->setPalette(palette);
}

QPointer<AboutWindow> g_aboutWindow;

} // namespace

AboutWindow::AboutWindow(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutWindow"));
    // A close box, neither minimize nor maximize, not resizable.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(401, 228);
    // Modal over the window it belongs to; with none, over the whole program.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);

    const QColor black(Qt::black);
    stProgramName = MakeLabel(this, "stProgramName", QRect(20, 14, 295, 20), 14, true, black);
    stVersion = MakeLabel(this, "stVersion", QRect(20, 46, 295, 20), 12, false, black);
    stCopyright = MakeLabel(this, "stCopyright", QRect(20, 68, 361, 20), 12, false, black);
    stEmail = MakeLink(this, "stEmail", QRect(20, 100, 191, 20),
        QStringLiteral("Open default email application to compose an email"),
        QStringLiteral("E-mail ") + MakerEmail());
    stURL = MakeLink(this, "stURL", QRect(20, 124, 271, 20),
        QStringLiteral("Open default web browser and go to applications' website"),
        QStringLiteral("Website ") + MakerWebsite());

    Canvas1 = new QLabel(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setGeometry(333, 14, 48, 48);
    Canvas1->setScaledContents(true);
    Canvas1->setAccessibleName(QStringLiteral("Program icon"));

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setGeometry(160, 188, 80, 20);
    // Neither the default nor the cancel button: Return and Escape leave the window open.
    btnOk->setAutoDefault(false);
    btnOk->setDefault(false);

    // Filled in this order each time a window is opened.
    Canvas1->setPixmap(App48());
    stCopyright->setText(MakerCopyright());
    stProgramName->setText(ProgramName());
    stVersion->setText(QStringLiteral("Version ") + GetVersionStr());
    stEmail->setText(MakerEmail());
    stURL->setText(MakerWebsite());

    FitCaptions(this);

    stEmail->installEventFilter(this);
    stURL->installEventFilter(this);
    connect(btnOk, &QPushButton::clicked, this, &AboutWindow::btnOk_Action);

    // The window opens with OK focused, where Return does nothing; Tab goes on to the
    // e-mail link and the website link. Return opens the focused link and does nothing
    // elsewhere, on every platform theme (one that lets Return press the focused button
    // would close the window).
    setTabOrder(btnOk, stEmail);
    setTabOrder(stEmail, stURL);
    btnOk->setFocus();
    SetReturnAction(this, [this] {
        if (focusWidget() == stEmail)
            stEmail_MouseDown();
        else if (focusWidget() == stURL)
            stURL_MouseDown();
    });
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* event)
{
    auto* link = qobject_cast<QLabel*>(watched);
    if (link != stEmail && link != stURL)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            break;
        if (link == stEmail)
            stEmail_MouseDown();
        else
            stURL_MouseDown();
        return true;
    case QEvent::Enter: link->setCursor(Qt::PointingHandCursor); break;
    case QEvent::Leave: link->setCursor(Qt::ArrowCursor); break;
    case QEvent::FocusIn: ShowFocus(link, true); break;
    case QEvent::FocusOut: ShowFocus(link, false); break;
    default: break;
    }
    return QDialog::eventFilter(watched, event);
}

void AboutWindow::keyPressEvent(QKeyEvent* event)
{
    // QDialog closes on Escape and presses a default button on Return; this one does
    // neither, only OK and the close box close it. (Return reaches here only when the
    // window shortcut did not take it; see SetReturnAction in the constructor.)
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter: event->accept(); return;
    default: break;
    }
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AboutWindow::stEmail_MouseDown()
{
    Handover::ShowURL(QUrl(QStringLiteral("mailto:") + stEmail->text()));
}

void AboutWindow::stURL_MouseDown()
{
    Handover::ShowURL(QUrl(MakerWebsite()));
}

void AboutWindow::btnOk_Action()
{
    close();
}

AboutWindow* ShowAboutWindow(QWidget* parent)
{
    if (!g_aboutWindow) {
        g_aboutWindow = new AboutWindow(parent);
        g_aboutWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    g_aboutWindow->show();
    g_aboutWindow->raise();
    g_aboutWindow->activateWindow();
    return g_aboutWindow;
}
