#pragma once

// Stand-ins for the desktop and the message windows: they record what the program
// asked for, in order, and answer as the test sets them up. Installing one replaces
// the real thing until the object is destroyed.

#include "desktop/desktop_handover.h"
#include "messages/message_routines.h"
#include "support/recorders.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Records "select <path>", "open <url>" and "run <program> <path>".
class FakeLauncher final : public DesktopLauncher {
public:
    FakeLauncher() { m_previous = Handover::SetDesktopLauncher(this); }
    ~FakeLauncher() override { Handover::SetDesktopLauncher(m_previous); }
    FakeLauncher(const FakeLauncher&) = delete;
    FakeLauncher& operator=(const FakeLauncher&) = delete;

    bool SelectInFileManager(const QString& path) override
    {
        calls << QStringLiteral("select ") + path;
        return selectOk;
    }
    bool OpenUrl(const QUrl& url) override
    {
        calls << QStringLiteral("open ") + url.toString();
        return openOk;
    }
    bool OpenWithApplication(const QString& program, const QString& path) override
    {
        calls << QStringLiteral("run ") + program + QLatin1Char(' ') + path;
        return runOk;
    }
    QString FindApplication(const QString& name) override
    {
        lookedUp << name;
        return installed.value(name);
    }

    // Makes a program "installed" at /opt/viewers/<name>; returns that path.
    QString Install(const QString& name)
    {
        const QString program = QStringLiteral("/opt/viewers/") + name;
        installed.insert(name, program);
        return program;
    }

    bool selectOk = true;
    bool openOk = true;
    bool runOk = true;
    QHash<QString, QString> installed;
    QStringList calls;
    QStringList lookedUp;

private:
    DesktopLauncher* m_previous = nullptr;
};

// Records the messages; every question is answered No.
using MessageLog = RecordingMessages;

// Receives the addresses QDesktopServices::openUrl hands to a scheme's handler, so a
// test of the real desktop path never starts a browser or a file manager.
class UrlCatcher final : public QObject {
    Q_OBJECT
public:
    explicit UrlCatcher(const QStringList& schemes);
    ~UrlCatcher() override;

    QList<QUrl> urls;

public Q_SLOTS:
    void Catch(const QUrl& url) { urls << url; }

private:
    QStringList m_schemes;
};
