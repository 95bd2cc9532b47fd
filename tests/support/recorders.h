#pragma once

// Test doubles for the program's seams: messages and the completion alert are
// recorded instead of shown.

#include "messages/alert.h"
#include "messages/message_routines.h"

#include <QStringList>
#include <functional>

// Records every message and question; questions take queued answers (No when none).
class RecordingMessages final : public Messages::MessageHandler {
public:
    RecordingMessages() { m_previous = Messages::SetMessageHandler(this); }
    ~RecordingMessages() override { Messages::SetMessageHandler(m_previous); }

    void Notify(const QString& message) override
    {
        log << QStringLiteral("notify: ") + message;
        if (onNotify)
            onNotify(message);
    }
    bool Ask(const QString& question) override
    {
        log << QStringLiteral("ask: ") + question;
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    void Error(const QString& message) override { log << QStringLiteral("error: ") + message; }

    QStringList log;
    QList<bool> answers;
    std::function<void(const QString&)> onNotify;

private:
    Messages::MessageHandler* m_previous = nullptr;
};

// Records what the completion alert does, in order.
class RecordingAlert final : public AlertOutput {
public:
    RecordingAlert() { m_previous = SetAlertOutput(this); }
    ~RecordingAlert() override { SetAlertOutput(m_previous); }

    void PlaySound(const QString& name, int volume) override
    {
        log << QStringLiteral("sound: %1 %2").arg(name).arg(volume);
    }
    void Wait(int milliseconds) override { log << QStringLiteral("wait: %1").arg(milliseconds); }
    void Speak(const QString& text) override { log << QStringLiteral("speak: ") + text; }
    void ShowDialog(const QString& text) override
    {
        log << QStringLiteral("dialog: ") + text;
        if (onDialog)
            onDialog();
    }

    QStringList log;
    std::function<void()> onDialog;

private:
    AlertOutput* m_previous = nullptr;
};
