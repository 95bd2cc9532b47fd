#pragma once

// One running program per user: a second launch hands its documents to the first
// over a local socket in a folder only this user can reach, then ends.
//
// The socket is taken over only when nobody listens on it (connecting is refused):
// a running program that is merely busy or stopped keeps it, and gets the documents
// when it answers. Both ends check that the other is the same user.

#include <QObject>
#include <QStringList>

#include <memory>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // socketPath: the socket's full path, in a folder private to the user.
    explicit SingleInstance(const QString& socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // How long a second launch waits for a running program that does not answer yet.
    static constexpr int kAnswerTimeoutMs = 20000;

    enum class Delivery {
        Delivered, // a running program took the documents
        NoneRunning, // nobody listens: this process may become the running program
        NoAnswer, // someone listens but did not answer in time
    };
    // Hands the documents (possibly none) to the running program; gives up after
    // timeoutMs, be the program slow to answer or its queue of connections full.
    Delivery SendToRunning(const QStringList& documents, int timeoutMs = kAnswerTimeoutMs);

    enum class Claim { Listening, HandedOver, NoAnswer, Failed };
    // Becomes the running program unless one runs already (then the documents go to
    // it). Launches at the same moment queue on a lock file beside the socket, so
    // exactly one of them ends up listening.
    Claim ClaimOrHandOver(const QStringList& documents, int timeoutMs = kAnswerTimeoutMs);

    // Starts listening; false when the socket cannot be made (a program listens).
    bool Listen();

    // The default socket path for the current user, in $XDG_RUNTIME_DIR when that is a
    // private folder of the user's and the path fits a socket's address (108 bytes),
    // else in a folder of the user's own that is made private (mode 0700, owned by the
    // user, not a link, checked); empty when there is none.
    static QString DefaultName();

    // For tests: how long a connection may stay silent, and how many may be open.
    void SetIdleTimeout(int ms) { m_idleTimeoutMs = ms; }
    void SetMaxConnections(int count) { m_maxConnections = count; }
    int OpenConnections() const;

signals:
    // A later launch asked to be shown, with its documents.
    void Requested(const QStringList& documents);

private:
    class Server;
    QString m_path;
    std::unique_ptr<Server> m_server;
    int m_idleTimeoutMs = 5000;
    int m_maxConnections = 32;
};
