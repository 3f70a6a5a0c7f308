/*
 * Sends messages to the command server, blocking the calling thread meanwhile. launch() must come
 * first: it fixes the socket path and makes the first connection. sendSync() then writes one
 * frame, waits for its one-byte answer, and on failure reconnects and sends the same frame again
 * until its time runs out. Once m_stopped is set nothing more is sent, and later messages go
 * straight to the undelivered list.
 */
#include "olauncher/OVRLocalClient.h"

#include "FrameReader.h"
#include "LocalEndpoint.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <QtDebug>

namespace {
// The server is usually not there yet because the running launcher is still
// loading its plugins; polling this often costs nothing and loses no time.
constexpr int kRetryPauseMs = 50;

// One check shared by all clients of the process; it is empty until set, so it is tested before it
// is called.
std::function<bool()> &giveUpCheck()
{
    static std::function<bool()> check;
    return check;
}

int remainingMs(const QDeadlineTimer &deadline)
{
    // At least 1, so an expired deadline still allows a short try and Qt's wait calls never get
    // -1, which would mean no limit.
    return qMax(1, int(deadline.remainingTime()));
}
} // namespace

OVRLocalClient::OVRLocalClient(QObject *parent)
    : QObject(parent)
{}

OVRLocalClient::~OVRLocalClient() = default;

void OVRLocalClient::setGiveUpCheck(std::function<bool()> check)
{
    giveUpCheck() = std::move(check);
}

void OVRLocalClient::launch(const QString &serverName)
{
    // The socket doubles as the mark of a launch, so a launch that failed is not repeated on the
    // same object either.
    if (m_socket) {
        qWarning() << "[IPC] command client already launched, ignoring:" << serverName;
        return;
    }
    m_socket = new QLocalSocket(this);
    if (m_timeoutMs <= 0)
        m_timeoutMs = LocalEndpoint::forwardTimeoutMs();
    m_path = LocalEndpoint::socketPath(serverName);
    if (m_path.isEmpty() || !connectWithin(m_timeoutMs))
        m_stopped = true;
}

bool OVRLocalClient::isConnected() const
{
    return m_socket && !m_stopped && m_socket->state() == QLocalSocket::ConnectedState;
}

bool OVRLocalClient::connectWithin(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    bool waitingLogged = false;
    for (;;) {
        // Clears what an earlier connection left, unsent bytes and unread answers included, so
        // that a retried frame starts on a fresh stream.
        m_socket->abort();
        m_socket->connectToServer(m_path);
        if (m_socket->waitForConnected(remainingMs(deadline)))
            return true;
        m_socket->abort();
        // Asked after a failed attempt, so even a check that is true from the start leaves one try
        // to connect.
        if (giveUpCheck() && giveUpCheck()()) {
            qInfo() << "[IPC] stopped waiting for the command server:" << m_path;
            return false;
        }
        if (deadline.hasExpired()) {
            qWarning() << "[IPC] no command server answered; giving up after ms:" << timeoutMs;
            return false;
        }
        if (!waitingLogged) {
            qInfo() << "[IPC] waiting for the command server:" << m_path;
            waitingLogged = true;
        }
        // Cut to the time left: with 20 ms to go it sleeps 20, not 50.
        QThread::msleep(ulong(qMin<qint64>(kRetryPauseMs, deadline.remainingTime())));
    }
}

void OVRLocalClient::sendSync(const QString &message)
{
    if (!m_socket || m_stopped) {
        giveUp(message);
        return;
    }
    const QByteArray utf8 = message.toUtf8();
    // The server would drop the whole connection, and every later message with it.
    if (quint32(utf8.size()) > LocalFrame::kMaxMessageBytes) {
        qWarning() << "[IPC] message too large to forward, skipped; bytes:" << utf8.size();
        m_undelivered << message;
        return;
    }
    const QByteArray frame = LocalFrame::encode(utf8);
    // One deadline spans all attempts at this message, reconnecting included; the next message
    // gets a new one.
    const QDeadlineTimer deadline(m_timeoutMs);
    bool warned = false;
    for (;;) {
        const Delivery delivery = deliver(frame, remainingMs(deadline));
        if (delivery == Delivery::NoReceiver && m_unhandled < 0xffff)
            ++m_unhandled;
        // NoReceiver ends the loop like Taken: the server has answered, and sending again would
        // not change that.
        if (delivery != Delivery::Failed)
            return;
        if (!warned)
            qWarning() << "[IPC] command server did not acknowledge:" << m_socket->errorString();
        warned = true;
        QThread::msleep(ulong(qMin<qint64>(kRetryPauseMs, deadline.remainingTime())));
        // connectWithin() gets only what is left of this message's time; when it fails, the client
        // stops for good.
        if (deadline.hasExpired() || !connectWithin(remainingMs(deadline))) {
            m_stopped = true;
            giveUp(message);
            return;
        }
    }
}

OVRLocalClient::Delivery OVRLocalClient::deliver(const QByteArray &frame, int timeoutMs)
{
    if (m_socket->state() != QLocalSocket::ConnectedState)
        return Delivery::Failed;
    const QDeadlineTimer deadline(timeoutMs);
    if (m_socket->write(frame) != frame.size())
        return Delivery::Failed;
    // A server that has no room yet reads nothing more: the wait is for it.
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(remainingMs(deadline)))
            return Delivery::Failed;
    }
    while (m_socket->bytesAvailable() < 1) {
        if (deadline.hasExpired() || !m_socket->waitForReadyRead(remainingMs(deadline)))
            return Delivery::Failed;
    }
    char answer = 0;
    if (m_socket->read(&answer, 1) != 1)
        return Delivery::Failed;
    if (answer == LocalFrame::kAck)
        return Delivery::Taken;
    // A byte that is neither of the two answers counts as a failure, so the caller reconnects.
    return answer == LocalFrame::kNoReceiver ? Delivery::NoReceiver : Delivery::Failed;
}

void OVRLocalClient::giveUp(const QString &message)
{
    if (!m_warnedUndelivered)
        qWarning() << "[IPC] not connected to the command server; messages are dropped";
    m_warnedUndelivered = true;
    m_undelivered << message;
}
