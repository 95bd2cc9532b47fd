#pragma once

// One running program per user: a second launch hands its documents to the first
// over a local socket that only this user can reach, then ends.

#include <QObject>
#include <QStringList>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the socket's name, unique per user.
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands the documents (possibly none) to a running instance; true when one took
    // them, in which case this process should end.
    bool SendToRunning(const QStringList& documents, int timeoutMs = 2000);
    // Starts listening for later launches; false when the socket cannot be made.
    bool Listen();

    // The default socket name for the current user.
    static QString DefaultName();

signals:
    // A later launch asked to be shown, with its documents.
    void Requested(const QStringList& documents);

private:
    void Accept();

    QString m_name;
    QLocalServer* m_server = nullptr;
};
