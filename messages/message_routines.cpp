#include "messages/message_routines.h"

#include "messages/message_windows.h"
#include "widgets/pictures.h"

#include <QLabel>
#include <QPushButton>

bool Yes = false;

namespace {
MessageHandler* g_handler = nullptr;
} // namespace

MessageHandler* SetMessageHandler(MessageHandler* handler)
{
    MessageHandler* previous = g_handler;
    g_handler = handler;
    return previous;
}

void NotifyUser(const QString& message)
{
    if (g_handler) {
        g_handler->Notify(message);
        return;
    }
    OkWindow window(MessageParent());
    window.SetMessage(message);
    window.exec();
}

bool AskUser(const QString& question)
{
    // The window sets the answer to No when it opens; only "Yes" changes it.
    Yes = false;
    if (g_handler) {
        Yes = g_handler->Ask(question);
        return Yes;
    }
    YesNoWindow window(MessageParent());
    QObject::connect(window.btnYes, &QPushButton::clicked, &window, [] { Yes = true; });
    QObject::connect(window.btnNo, &QPushButton::clicked, &window, [] { Yes = false; });
    window.SetMessage(question);
    window.exec();
    return Yes;
}

void ErrorMsg(const QString& message)
{
    if (g_handler) {
        g_handler->Error(message);
        return;
    }
    NotifyWindow window(MessageParent());
    window.SetPicture(close_48());
    window.SetMessage(message);
    window.exec();
}

void ShowAlertWindow(const QString& text)
{
    AlertWindow window(MessageParent());
    window.Canvas1->setPixmap(Tick48());
    window.SetMessage(text);
    window.exec();
}
