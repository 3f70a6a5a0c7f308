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
} // namespace

OVRLocalClient::OVRLocalClient(QObject *parent)
    : QObject(parent)
{}

OVRLocalClient::~OVRLocalClient() = default;

void OVRLocalClient::launch(const QString &serverName)
{
    if (m_socket) {
        qWarning() << "[IPC] command client already launched, ignoring:" << serverName;
        return;
    }
    m_socket = new QLocalSocket(this);
    m_timeoutMs = LocalEndpoint::forwardTimeoutMs();
    const QString path = LocalEndpoint::socketPath(serverName);
    if (path.isEmpty())
        return;
    if (!connectWithin(path, m_timeoutMs)) {
        qWarning() << "[IPC] no command server answered; giving up after ms:" << m_timeoutMs;
        m_socket->abort();
    }
}

bool OVRLocalClient::connectWithin(const QString &path, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    bool waitingLogged = false;
    for (;;) {
        m_socket->connectToServer(path);
        if (m_socket->waitForConnected(qMax(1, int(deadline.remainingTime()))))
            return true;
        m_socket->abort();
        if (deadline.hasExpired())
            return false;
        if (!waitingLogged) {
            qInfo() << "[IPC] waiting for the command server:" << path;
            waitingLogged = true;
        }
        QThread::msleep(ulong(qMin<qint64>(kRetryPauseMs, deadline.remainingTime())));
    }
}

void OVRLocalClient::sendSync(const QString &message)
{
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState) {
        warnUndelivered();
        return;
    }
    const QByteArray utf8 = message.toUtf8();
    // The server would drop the whole connection, and every later message with it.
    if (quint32(utf8.size()) > LocalFrame::kMaxMessageBytes) {
        qWarning() << "[IPC] message too large to forward, skipped; bytes:" << utf8.size();
        return;
    }
    if (!deliver(LocalFrame::encode(utf8))) {
        qWarning() << "[IPC] command server did not acknowledge:" << m_socket->errorString();
        m_socket->abort();
    }
}

bool OVRLocalClient::deliver(const QByteArray &frame)
{
    const QDeadlineTimer deadline(m_timeoutMs);
    if (m_socket->write(frame) != frame.size())
        return false;
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(qMax(1, int(deadline.remainingTime()))))
            return false;
    }
    while (m_socket->bytesAvailable() < 1) {
        if (deadline.hasExpired() ||
            !m_socket->waitForReadyRead(qMax(1, int(deadline.remainingTime()))))
            return false;
    }
    char ack = 0;
    return m_socket->read(&ack, 1) == 1 && ack == LocalFrame::kAck;
}

void OVRLocalClient::warnUndelivered()
{
    if (m_warnedUndelivered)
        return;
    m_warnedUndelivered = true;
    qWarning() << "[IPC] not connected to the command server; messages are dropped";
}
