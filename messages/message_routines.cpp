/*
 * Routes the program's messages and questions: each routine hands its text to the installed
 * MessageHandler when there is one, else builds its window over MessageParent() and blocks in
 * exec() until it closes. SetMessageHandler swaps the single global handler and returns the old
 * one, so a caller can put it back. ShowAlertWindow never consults the handler.
 */
#include "messages/message_routines.h"

#include "messages/message_windows.h"
#include "widgets/pictures.h"

#include <QLabel>
#include <QPushButton>

namespace Messages {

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
    if (g_handler)
        return g_handler->Ask(question);
    // The answer is No when the window opens; only "Yes" changes it.
    bool answer = false;
    YesNoWindow window(MessageParent());
    // Yes also accepts the window and No rejects it, but the answer comes from these clicks, not
    // from the result of exec().
    QObject::connect(window.btnYes, &QPushButton::clicked, &window, [&answer] { answer = true; });
    QObject::connect(window.btnNo, &QPushButton::clicked, &window, [&answer] { answer = false; });
    window.SetMessage(question);
    window.exec();
    return answer;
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

} // namespace Messages
