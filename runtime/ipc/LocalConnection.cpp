#include "LocalConnection.h"

#include <QLocalSocket>
#include <QPointer>
#include <QtDebug>

LocalConnection::LocalConnection(QLocalSocket *socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
{
    m_socket->setParent(this);
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(kStallTimeoutMs);
    connect(&m_stallTimer, &QTimer::timeout, this, &LocalConnection::onStalled);
    connect(m_socket, &QLocalSocket::readyRead, this, &LocalConnection::readFrames);
    connect(m_socket, &QLocalSocket::disconnected, this, &LocalConnection::onDisconnected);
}

void LocalConnection::readFrames()
{
    if (m_ending)
        return;
    // The idle bound is for the peer, not for a slow receiver.
    m_stallTimer.stop();
    takeInFrames();
    scheduleDelivery();
}

void LocalConnection::takeInFrames()
{
    // Acknowledged on arrival, not after the receiver is done: a handler that
    // shows a dialog must not make the sender time out and lose the rest.
    bool acknowledged = false;
    while (!m_dropped) {
        m_reader.append(m_socket->readAll());
        QString message;
        const FrameReader::Result result = m_reader.next(&message);
        if (result == FrameReader::Result::NeedMore)
            break;
        if (result == FrameReader::Result::Message) {
            m_pending.enqueue(message);
            m_socket->write(&LocalFrame::kAck, 1);
            acknowledged = true;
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
}

void LocalConnection::scheduleDelivery()
{
    // Delivered from the event loop, not from inside readyRead: a socket
    // does not signal readyRead again while one is being handled, so a
    // receiver's nested event loop would otherwise not see later frames.
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    QTimer::singleShot(0, this, &LocalConnection::deliverPending);
}

void LocalConnection::deliverPending()
{
    m_deliveryScheduled = false;
    // A receiver may spin a nested event loop; frames arriving meanwhile are
    // taken in and queued, and this outer pass hands them on in order.
    if (m_delivering)
        return;
    m_delivering = true;
    const QPointer<LocalConnection> alive(this);
    while (!m_pending.isEmpty()) {
        emit messageReceived(m_pending.dequeue());
        if (!alive)
            return;
    }
    m_delivering = false;
    finishIfDone();
}

void LocalConnection::finishIfDone()
{
    if (m_ending)
        return;
    if (!m_dropped && !m_peerGone) {
        if (m_reader.hasPartialFrame())
            m_stallTimer.start();
        return;
    }
    if (!m_dropped && m_reader.hasPartialFrame())
        qWarning() << "[IPC] command connection dropped, peer left in the middle of a frame";
    m_ending = true;
    m_stallTimer.stop();
    deleteLater();
}

void LocalConnection::onDisconnected()
{
    m_peerGone = true;
    readFrames();
}

void LocalConnection::onStalled()
{
    if (m_dropped || m_delivering)
        return;
    qWarning() << "[IPC] command connection dropped, frame cut short; idle ms:" << kStallTimeoutMs;
    drop();
    scheduleDelivery();
}

void LocalConnection::drop()
{
    m_dropped = true;
    m_stallTimer.stop();
    m_socket->abort();
}
