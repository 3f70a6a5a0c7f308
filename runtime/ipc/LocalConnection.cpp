#include "LocalConnection.h"

#include <QLocalSocket>
#include <QtDebug>

LocalConnection::LocalConnection(QLocalSocket *socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
{
    m_socket->setParent(this);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(kFrameDeadlineMs);
    connect(&m_deadline, &QTimer::timeout, this, &LocalConnection::onDeadline);
    connect(m_socket, &QLocalSocket::readyRead, this, &LocalConnection::readFrames);
    connect(m_socket, &QLocalSocket::disconnected, this, &LocalConnection::onDisconnected);
    m_deadline.start();
    m_waiting.start();
    // Bytes may have come with the connection, before readyRead was connected.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &LocalConnection::readFrames, Qt::QueuedConnection);
}

void LocalConnection::readFrames()
{
    if (m_ending)
        return;
    bool acknowledged = false;
    while (!m_dropped) {
        m_reader.append(m_socket->readAll());
        QString message;
        const FrameReader::Result result = m_reader.next(&message);
        if (result == FrameReader::Result::NeedMore)
            break;
        if (result == FrameReader::Result::Message) {
            // Handed on before the acknowledgement: once the peer has its
            // ack, the message is in the server's queue and cannot be lost.
            emit messageReceived(message);
            m_socket->write(&LocalFrame::kAck, 1);
            acknowledged = true;
            // Not restarted by mere bytes: a trickle must not hold the
            // connection open for ever.
            m_deadline.start();
            m_waiting.restart();
            continue;
        }
        if (result == FrameReader::Result::Oversized) {
            qWarning() << "[IPC] command connection dropped, message too large:"
                       << m_reader.announcedSize();
        } else if (result == FrameReader::Result::BadText) {
            qWarning() << "[IPC] command connection dropped, message is not UTF-8 text";
        } else {
            qWarning() << "[IPC] command connection dropped, bytes that are not a frame";
        }
        drop();
    }
    if (acknowledged && !m_dropped)
        m_socket->flush();
    finishIfDone();
}

void LocalConnection::finishIfDone()
{
    if (m_ending || (!m_dropped && !m_peerGone))
        return;
    if (!m_dropped && m_reader.hasPartialFrame())
        qWarning() << "[IPC] command connection dropped, peer left in the middle of a frame";
    m_ending = true;
    m_deadline.stop();
    emit ended();
    deleteLater();
}

void LocalConnection::onDisconnected()
{
    m_peerGone = true;
    readFrames();
}

void LocalConnection::onDeadline()
{
    if (m_dropped || m_ending)
        return;
    if (m_reader.hasPartialFrame()) {
        qWarning() << "[IPC] command connection dropped, frame cut short; deadline ms:"
                   << kFrameDeadlineMs;
    } else {
        qWarning() << "[IPC] command connection dropped, idle; deadline ms:" << kFrameDeadlineMs;
    }
    drop();
    finishIfDone();
}

void LocalConnection::dropFor(const char *reason)
{
    if (m_dropped || m_ending)
        return;
    qWarning() << "[IPC] command connection dropped," << reason;
    drop();
    finishIfDone();
}

void LocalConnection::close()
{
    if (m_ending)
        return;
    m_ending = true;
    m_deadline.stop();
    m_socket->flush();
    m_socket->disconnectFromServer();
    m_socket->abort();
}

void LocalConnection::drop()
{
    m_dropped = true;
    m_deadline.stop();
    m_socket->abort();
}
