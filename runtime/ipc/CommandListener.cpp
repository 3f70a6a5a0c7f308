/*
 * Listens on a local socket and hands connections on through accepted(), using QLocalServer on
 * Windows and a plain Unix socket elsewhere. listen() ties the socket's readiness to
 * acceptPending(), which takes connections until none wait or accepting is switched off. On Unix
 * it also stops when accept fails for want of resources: the notifier then stays off until a timer
 * calls resume(). That pause and setAccepting() are separate switches, and the notifier runs only
 * when both allow it.
 */
#include "CommandListener.h"

#include "olauncher/PrivateFile.h"

#include <QFile>
#include <QTimer>
#include <QtDebug>

#include <QLocalSocket>

#ifdef Q_OS_WIN
#include <QLocalServer>
#else
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {
// A pending connection keeps the socket readable: without a pause, a
// descriptor shortage would spin this thread.
constexpr int kShortagePauseMs = 100;
#ifndef Q_OS_WIN
// Room for a burst of launches waiting while the server is at its cap of
// connections; the kernel caps it at net.core.somaxconn.
constexpr int kListenBacklog = 4096;
#endif
} // namespace

CommandListener::CommandListener(QObject *parent)
    : QObject(parent)
{}

CommandListener::~CommandListener()
{
    close();
}

#ifdef Q_OS_WIN

bool CommandListener::listen(const QString &path)
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        m_error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_path = path;
    connect(m_server, &QLocalServer::newConnection, this, &CommandListener::acceptPending);
    return true;
}

void CommandListener::close()
{
    delete m_server;
    m_server = nullptr;
}

void CommandListener::setAccepting(bool accepting)
{
    m_accepting = accepting;
    // Connections that came in while accepting was off have already had their newConnection
    // signal, so they are fetched here.
    if (accepting && m_server)
        acceptPending();
}

void CommandListener::acceptPending()
{
    while (m_accepting) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            return;
        // The server is the socket's parent and would delete it along with itself; the receiver is
        // to own it.
        socket->setParent(nullptr);
        emit accepted(socket);
    }
}

void CommandListener::resume() {}

bool CommandListener::hasPending() const
{
    return m_server && m_server->hasPendingConnections();
}

#else

bool CommandListener::listen(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The >= leaves room for the closing zero, which the zeroed address supplies: a 108-byte
    // sun_path takes at most 107 bytes of name.
    if (size_t(encoded.size()) >= sizeof address.sun_path) {
        m_error = QStringLiteral("socket path too long");
        return false;
    }
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));

    // Non-blocking, so that the accept loop ends with EAGAIN on an empty queue instead of stalling
    // the thread.
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // A socket left by a launcher that died is removed: the lock holder owns
    // the name. Anything else found there is set aside, never removed.
    if (!PrivateFile::clearWay(path, PrivateFile::Shape::Socket)) {
        m_error = QStringLiteral("something in the way of the socket cannot be moved aside");
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    ::unlink(encoded.constData());
    struct stat bound = {};
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_fd, kListenBacklog) != 0 || ::stat(encoded.constData(), &bound) != 0) {
        // Read before ::close(), which may change errno.
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_path = path;
    // Device and inode identify the socket file made here, so close() can tell it from another one
    // at the same path.
    m_device = quint64(bound.st_dev);
    m_inode = quint64(bound.st_ino);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CommandListener::acceptPending);
    return true;
}

void CommandListener::close()
{
    if (m_fd < 0)
        return;
    // The notifier goes before the descriptor, so it never watches a closed number that the system
    // may hand out again.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    // Never remove a socket that a later launcher has put in its place.
    const QByteArray encoded = QFile::encodeName(m_path);
    struct stat current = {};
    if (::stat(encoded.constData(), &current) == 0 && quint64(current.st_dev) == m_device &&
        quint64(current.st_ino) == m_inode)
        ::unlink(encoded.constData());
}

void CommandListener::setAccepting(bool accepting)
{
    m_accepting = accepting;
    // A notifier on a socket with connections waiting fires again at once.
    if (m_notifier)
        m_notifier->setEnabled(m_accepting && !m_shortagePause);
}

void CommandListener::acceptPending()
{
    // Both conditions are read again on each turn, because a slot on accepted() may call close()
    // or setAccepting(false).
    while (m_fd >= 0 && m_accepting) {
        const int descriptor = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            // A successful accept ends the shortage, so the next one is logged again.
            m_shortageLogged = false;
            auto *socket = new QLocalSocket;
            if (socket->setSocketDescriptor(descriptor)) {
                emit accepted(socket);
            } else {
                ::close(descriptor);
                delete socket;
            }
            continue;
        }
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return;
        if (error == EINTR || error == ECONNABORTED || error == EPROTO)
            continue;
        // Out of descriptors or memory: keep the socket, make room, retry.
        if (!m_shortageLogged) {
            qWarning() << "[IPC] command server cannot accept, will retry:"
                       << QString::fromLocal8Bit(std::strerror(error));
            m_shortageLogged = true;
        }
        // Set before outOfDescriptors() is emitted: a slot that calls setAccepting(true) then
        // cannot switch the notifier back on during the pause.
        m_shortagePause = true;
        m_notifier->setEnabled(false);
        emit outOfDescriptors();
        QTimer::singleShot(kShortagePauseMs, this, &CommandListener::resume);
        return;
    }
}

bool CommandListener::hasPending() const
{
    if (m_fd < 0)
        return false;
    // A zero timeout makes poll() only look, and it works while the notifier is off.
    pollfd listening = {m_fd, POLLIN, 0};
    return ::poll(&listening, 1, 0) > 0 && (listening.revents & POLLIN) != 0;
}

void CommandListener::resume()
{
    // Accepting may have been switched off during the pause and then stays off; after close()
    // there is no notifier left to enable.
    m_shortagePause = false;
    if (m_notifier)
        m_notifier->setEnabled(m_accepting);
}

#endif
