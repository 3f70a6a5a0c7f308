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
    // A receiver may spin a nested event loop; the outer pass picks up
    // whatever arrives meanwhile, so messages keep their order.
    if (m_reading || m_finished)
        return;
    m_reading = true;
    // The idle bound is for the peer, not for a slow receiver.
    m_stallTimer.stop();
    const QPointer<LocalConnection> alive(this);
    for (;;) {
        m_reader.append(m_socket->readAll());
        QString message;
        const FrameReader::Result result = m_reader.next(&message);
        if (result == FrameReader::Result::NeedMore)
            break;
        if (result != FrameReader::Result::Message) {
            m_reading = false;
            if (result == FrameReader::Result::Oversized) {
                qWarning() << "[IPC] command connection dropped, message too large:"
                           << m_reader.announcedSize();
            } else if (result == FrameReader::Result::BadText) {
                qWarning() << "[IPC] command connection dropped, message is not UTF-8 text";
            } else {
                qWarning() << "[IPC] command connection dropped, bytes that are not a frame";
            }
            drop();
            return;
        }
        emit messageReceived(message);
        if (!alive || m_finished)
            return;
        m_socket->write(&LocalFrame::kAck, 1);
        m_socket->flush();
    }
    m_reading = false;

    if (m_peerGone)
        finishAfterDisconnect();
    else if (m_reader.hasPartialFrame())
        m_stallTimer.start();
}

void LocalConnection::onDisconnected()
{
    m_peerGone = true;
    if (m_reading)
        return;
    readFrames();
}

void LocalConnection::finishAfterDisconnect()
{
    if (m_finished)
        return;
    if (m_reader.hasPartialFrame()) {
        qWarning() << "[IPC] command connection dropped, peer left in the middle of a frame";
        drop();
        return;
    }
    m_finished = true;
    m_stallTimer.stop();
    deleteLater();
}

void LocalConnection::onStalled()
{
    if (m_finished)
        return;
    qWarning() << "[IPC] command connection dropped, frame cut short; idle ms:" << kStallTimeoutMs;
    drop();
}

void LocalConnection::drop()
{
    m_finished = true;
    m_stallTimer.stop();
    m_socket->abort();
    deleteLater();
}
