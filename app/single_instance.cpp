#include "app/single_instance.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <list>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "sundra.instance")

namespace {

// Each message: its byte count as a QDataStream qint64, then a QDataStream of the
// document list. The answer is one byte.
constexpr int kStreamVersion = QDataStream::Qt_6_0;
constexpr qint64 kMaxMessageBytes = qint64 {16} * 1024 * 1024;
constexpr qsizetype kSizeBytes = sizeof(qint64);
// While file descriptors run out, accepting pauses this long before it tries again.
constexpr int kAcceptPauseMs = 100;

bool PeerIsThisUser(int fd)
{
#if defined(SO_PEERCRED)
    ucred cred {};
    socklen_t length = sizeof(cred);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == ::getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::getuid();
#endif
}

// Whether a socket at path fits a socket address: sun_path holds 108 bytes on Linux
// (104 on the BSDs), the closing NUL among them.
bool FitsAddress(const QByteArray& path)
{
    return !path.isEmpty() && path.size() < static_cast<qsizetype>(sizeof(sockaddr_un::sun_path));
}

bool AddressOf(const QByteArray& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (!FitsAddress(path))
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

QByteArray MessageFor(const QStringList& documents)
{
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
    return message + payload;
}

// Waits for the events on fd until the deadline; false on timeout or error.
bool WaitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd entry {fd, events, 0};
        const qint64 left = deadline.remainingTime();
        const int rc = ::poll(&entry, 1, left < 0 ? -1 : static_cast<int>(std::min<qint64>(left, 1 << 30)));
        if (rc < 0 && errno == EINTR)
            continue;
        return rc > 0 && (entry.revents & (events | POLLHUP | POLLERR));
    }
}

// A folder of this user's alone: a real folder (not a link), owned by the user, that
// no one else may enter. Made with mode 0700 when it does not exist.
bool PrivateFolder(const QByteArray& path, bool create)
{
    if (path.isEmpty())
        return false;
    if (create && ::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0;
}

} // namespace

// The listening side: accepts without ever giving up its socket, checks each peer's
// user, drops connections that stay silent, and keeps at most a set number open.
class SingleInstance::Server : public QObject {
public:
    Server(int fd, const QByteArray& path, SingleInstance& owner)
        : m_fd(fd)
        , m_path(path)
        , m_owner(owner)
        , m_spare(::open("/dev/null", O_RDONLY | O_CLOEXEC))
        , m_notifier(fd, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &Server::Accept);
        struct stat st;
        if (::lstat(m_path.constData(), &st) == 0)
            m_inode = st.st_ino;
    }
    ~Server() override
    {
        m_connections.clear();
        // The socket file goes with the program, unless another one has taken its place.
        struct stat st;
        if (m_inode != 0 && ::lstat(m_path.constData(), &st) == 0 && S_ISSOCK(st.st_mode)
            && st.st_ino == m_inode)
            ::unlink(m_path.constData());
        ::close(m_fd);
        if (m_spare >= 0)
            ::close(m_spare);
    }
    int Open() const { return static_cast<int>(m_connections.size()); }

private:
    struct Connection {
        explicit Connection(int descriptor)
            : fd(descriptor)
            , notifier(descriptor, QSocketNotifier::Read)
        { }
        ~Connection() { ::close(fd); }
        int fd;
        QByteArray buffer;
        QSocketNotifier notifier;
        QTimer idle;
    };

    void Accept()
    {
        for (;;) {
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EMFILE || errno == ENFILE)
                    DrainOneWithoutDescriptors();
                else if (errno != EAGAIN && errno != EWOULDBLOCK)
                    qCWarning(lcInstance) << "accepting a launch failed:" << strerror(errno);
                return;
            }
            if (!PeerIsThisUser(fd) || Open() >= m_owner.m_maxConnections) {
                ::close(fd);
                continue;
            }
            Add(fd);
        }
    }

    // Out of file descriptors: the one kept in reserve makes room to take the waiting
    // connection off the queue and close it; then accepting pauses briefly, so a
    // flood cannot keep the program busy, and the socket stays open for later launches.
    void DrainOneWithoutDescriptors()
    {
        if (m_spare >= 0) {
            ::close(m_spare);
            const int fd = ::accept(m_fd, nullptr, nullptr);
            if (fd >= 0)
                ::close(fd);
            m_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        m_notifier.setEnabled(false);
        QTimer::singleShot(kAcceptPauseMs, this, [this] { m_notifier.setEnabled(true); });
    }

    void Add(int fd)
    {
        m_connections.emplace_back(fd);
        Connection* connection = &m_connections.back();
        connection->idle.setSingleShot(true);
        connect(&connection->idle, &QTimer::timeout, this, [this, connection] { Drop(connection); });
        connection->idle.start(m_owner.m_idleTimeoutMs);
        connect(&connection->notifier, &QSocketNotifier::activated, this,
            [this, connection] { Read(connection); });
    }

    void Drop(Connection* connection)
    {
        // Deferred: the connection's own notifier or timer may be the caller.
        connection->notifier.setEnabled(false);
        connection->idle.stop();
        QTimer::singleShot(0, this, [this, connection] {
            m_connections.remove_if([connection](const Connection& c) { return &c == connection; });
        });
    }

    void Read(Connection* connection)
    {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(connection->fd, chunk, sizeof(chunk));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (got <= 0) {
                Drop(connection);
                return;
            }
            connection->buffer.append(chunk, got);
            if (connection->buffer.size() > kSizeBytes + kMaxMessageBytes) {
                Drop(connection);
                return;
            }
        }
        const QByteArray& buffered = connection->buffer;
        if (buffered.size() < kSizeBytes)
            return;
        qint64 size = 0;
        {
            QDataStream in(buffered.left(kSizeBytes));
            in.setVersion(kStreamVersion);
            in >> size;
        }
        if (size < 0 || size > kMaxMessageBytes) {
            Drop(connection);
            return;
        }
        if (buffered.size() < kSizeBytes + size)
            return;
        QDataStream in(buffered.mid(kSizeBytes, size));
        in.setVersion(kStreamVersion);
        QStringList documents;
        in >> documents;
        if (in.status() != QDataStream::Ok) {
            Drop(connection);
            return;
        }
        // The receipt goes first, so the sender may end; a full socket buffer cannot
        // hold one byte back on a connection that sent this much and read nothing.
        const ssize_t sent = ::send(connection->fd, "k", 1, MSG_NOSIGNAL);
        Q_UNUSED(sent);
        Drop(connection);
        emit m_owner.Requested(documents);
    }

    int m_fd;
    QByteArray m_path;
    ino_t m_inode = 0;
    SingleInstance& m_owner;
    int m_spare;
    QSocketNotifier m_notifier;
    std::list<Connection> m_connections;
};

SingleInstance::SingleInstance(const QString& socketPath, QObject* parent)
    : QObject(parent)
    , m_path(socketPath)
{ }

SingleInstance::~SingleInstance() = default;

int SingleInstance::OpenConnections() const
{
    return m_server ? m_server->Open() : 0;
}

QString SingleInstance::DefaultName()
{
    const QByteArray name = "brackenhold-sundra-" + QByteArray::number(::getuid());
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (FitsAddress(runtime + '/' + name) && PrivateFolder(runtime, false))
        return QFile::decodeName(runtime + '/' + name);
    // Without a runtime folder, or with one too deep for a socket's address: a private
    // folder of the user's own, first in the shared temporary folder (where another
    // user may have taken the name first, which the check refuses), then in the user's
    // cache folder. A temporary folder too deep gives way to /tmp itself.
    QByteArray shared = QFile::encodeName(QDir::tempPath()) + '/' + name;
    if (!FitsAddress(shared + "/socket"))
        shared = "/tmp/" + name;
    if (PrivateFolder(shared, true))
        return QFile::decodeName(shared + "/socket");
    const QByteArray cacheRoot = QFile::encodeName(QDir::homePath()) + "/.cache";
    const QByteArray cache = cacheRoot + "/brackenhold-sundra";
    if (!FitsAddress(cache + "/socket"))
        return QString();
    ::mkdir(cacheRoot.constData(), 0700);
    if (PrivateFolder(cache, true))
        return QFile::decodeName(cache + "/socket");
    return QString();
}

namespace {

// Connects to the running program's socket: the descriptor, or -1 with `failure`
// saying why there is none.
int ConnectTo(const sockaddr_un& address, const QDeadlineTimer& deadline, SingleInstance::Delivery& failure)
{
    for (;;) {
        // Non-blocking from the start: a blocking connect to a program whose queue of
        // connections is full (one that is stopped, say) would wait for it without end.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        failure = SingleInstance::Delivery::NoAnswer;
        if (fd < 0)
            return -1;
        int error = 0;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            error = errno;
        if (error == EINPROGRESS) {
            socklen_t length = sizeof(error);
            if (!WaitFor(fd, POLLOUT, deadline)
                || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = ETIMEDOUT;
        }
        if (error == 0)
            return fd;
        ::close(fd);
        // Only a socket nobody listens on, or none at all, may be taken over.
        if (error == ENOENT || error == ECONNREFUSED) {
            failure = SingleInstance::Delivery::NoneRunning;
            return -1;
        }
        // A full queue of connections: the program is there, but busy.
        if ((error != EAGAIN && error != EINTR) || deadline.hasExpired())
            return -1;
        ::usleep(20000);
    }
}

// Sends the whole message before the deadline.
bool SendAll(int fd, const QByteArray& message, const QDeadlineTimer& deadline)
{
    qsizetype written = 0;
    while (written < message.size()) {
        const ssize_t put = ::send(
            fd, message.constData() + written, static_cast<size_t>(message.size() - written), MSG_NOSIGNAL);
        if (put > 0) {
            written += put;
            continue;
        }
        const bool retry = put < 0
            && (errno == EINTR
                || ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, deadline)));
        if (!retry)
            return false;
    }
    return true;
}

// The one-byte receipt: only then has the running program the documents.
bool ReceiptCame(int fd, const QDeadlineTimer& deadline)
{
    char receipt = 0;
    for (;;) {
        const ssize_t got = ::recv(fd, &receipt, 1, 0);
        if (got == 1)
            return true;
        const bool retry = got < 0
            && (errno == EINTR
                || ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLIN, deadline)));
        if (!retry)
            return false;
    }
}

} // namespace

SingleInstance::Delivery SingleInstance::SendToRunning(const QStringList& documents, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    sockaddr_un address;
    if (!AddressOf(QFile::encodeName(m_path), address))
        return Delivery::NoAnswer;
    Delivery failure = Delivery::NoAnswer;
    const int fd = ConnectTo(address, deadline, failure);
    if (fd < 0)
        return failure;
    // Documents go only to a program of the same user; this process may end once the
    // running program has them.
    const bool delivered
        = PeerIsThisUser(fd) && SendAll(fd, MessageFor(documents), deadline) && ReceiptCame(fd, deadline);
    ::close(fd);
    return delivered ? Delivery::Delivered : Delivery::NoAnswer;
}

SingleInstance::Claim SingleInstance::ClaimOrHandOver(const QStringList& documents, int timeoutMs)
{
    Delivery delivery = SendToRunning(documents, timeoutMs);
    if (delivery == Delivery::NoneRunning) {
        // Launches at the same moment take turns here; whoever comes second finds the
        // first one listening.
        QLockFile lock(m_path + QStringLiteral(".lock"));
        if (!lock.tryLock(timeoutMs))
            return Claim::NoAnswer;
        delivery = SendToRunning(documents, timeoutMs);
        if (delivery == Delivery::NoneRunning) {
            // Left behind by a program that ended without removing it: nobody listens.
            struct stat st;
            const QByteArray path = QFile::encodeName(m_path);
            if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
                ::unlink(path.constData());
            return Listen() ? Claim::Listening : Claim::Failed;
        }
    }
    return delivery == Delivery::Delivered ? Claim::HandedOver : Claim::NoAnswer;
}

bool SingleInstance::Listen()
{
    sockaddr_un address;
    if (!AddressOf(QFile::encodeName(m_path), address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Only this user may connect, whatever folder the socket ends up in.
    const mode_t previous = ::umask(077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::umask(previous);
    if (!bound || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return false;
    }
    m_server = std::make_unique<Server>(fd, QFile::encodeName(m_path), *this);
    return true;
}
