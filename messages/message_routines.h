#pragma once

// The program's modal messages and yes/no questions. Every caller goes through these
// routines, never through QMessageBox. Each blocks until its window is closed.

#include <QString>

namespace Messages {

// A plain message with an "Ok" button (OkWindow).
void NotifyUser(const QString& message);
// A question with "Yes" and "No" (YesNoWindow); true for Yes. Closing the window any
// other way answers No.
bool AskUser(const QString& question);
// An error message beside the error icon with an "OK" button (NotifyWindow).
void ErrorMsg(const QString& message);

// Test seam: while a handler is installed, the routines hand their texts to it and
// show no window.
class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    virtual void Notify(const QString& message) = 0;
    virtual bool Ask(const QString& question) = 0;
    virtual void Error(const QString& message) = 0;
};
// Installs a handler (nullptr restores the real windows); returns the previous one.
MessageHandler* SetMessageHandler(MessageHandler* handler);

} // namespace Messages
