#include "app/single_instance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

// Each message: a QDataStream of the document list, after its byte count.
constexpr int kStreamVersion = QDataStream::Qt_6_0;
constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent)
    , m_name(name)
{ }

SingleInstance::~SingleInstance() = default;

QString SingleInstance::DefaultName()
{
    // In the user's runtime folder (mode 0700) where there is one, so no other user
    // can reach the socket; elsewhere the server restricts access to this user.
    QString user;
#if defined(Q_OS_UNIX)
    user = QString::number(::getuid());
#else
    user = qEnvironmentVariable("USERNAME");
#endif
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString name = QStringLiteral("brackenhold-sundra-") + user;
    if (!runtime.isEmpty())
        return QDir(runtime).absoluteFilePath(name);
    return name;
}

bool SingleInstance::SendToRunning(const QStringList& documents, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        out << documents;
    }
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        out << static_cast<qint64>(payload.size());
    }
    message += payload;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // Wait for the running instance's one-byte receipt, so nothing is lost when this
    // process ends right away.
    if (!socket.waitForReadyRead(timeoutMs))
        return false;
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::Listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // A socket left behind by a program that crashed: nobody answers on it.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::Accept);
    return true;
}

void SingleInstance::Accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const QByteArray buffered = socket->peek(socket->bytesAvailable());
            if (buffered.size() < static_cast<qsizetype>(sizeof(qint64)))
                return;
            qint64 size = 0;
            {
                QDataStream in(buffered);
                in.setVersion(kStreamVersion);
                in >> size;
            }
            if (size < 0 || size > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            if (buffered.size() < static_cast<qsizetype>(sizeof(qint64) + size))
                return;
            const QByteArray message = socket->read(static_cast<qint64>(sizeof(qint64)) + size);
            QDataStream in(message);
            in.setVersion(kStreamVersion);
            in.skipRawData(sizeof(qint64));
            QStringList documents;
            in >> documents;
            if (in.status() != QDataStream::Ok) {
                socket->abort();
                return;
            }
            socket->write("k");
            socket->flush();
            emit Requested(documents);
        });
    }
}
