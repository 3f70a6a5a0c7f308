#include "LocalConnection.h"

#include "olauncher/CommandLineOrigin.h"

#include "ServerWorker.h"

#include <QLocalSocket>
#include <QtDebug>

namespace {
// What the socket object reads ahead of the frames; the rest stays with the
// system, so a client the server cannot keep up with is made to wait.
constexpr qint64 kReadAheadBytes = 64 * 1024;
} // namespace

LocalConnection::LocalConnection(QLocalSocket *socket, ServerWorker *server)
    : QObject(server)
    , m_socket(socket)
    , m_server(server)
    , m_commandLine(CommandLineOrigin::newCommandLine())
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kReadAheadBytes);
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
    bool answered = false;
    while (!m_dropped) {
        if (!m_hasHeld) {
            m_reader.append(m_socket->readAll());
            const FrameReader::Result result = m_reader.next(&m_held, &m_heldBytes);
            if (result == FrameReader::Result::NeedMore)
                break;
            if (result != FrameReader::Result::Message) {
                dropForBadFrame(result);
                break;
            }
            m_hasHeld = true;
        }
        const ServerWorker::Answer answer = m_server->take(this, m_held, m_heldBytes);
        if (answer == ServerWorker::Answer::NoRoom) {
            // Waiting for room is not the client's delay.
            m_deadline.stop();
            break;
        }
        m_hasHeld = false;
        m_held.clear();
        // Answered only now: once the peer has its answer, the message is
        // in the server's queue and cannot be lost.
        m_socket->write(answer == ServerWorker::Answer::Taken ? &LocalFrame::kAck
                                                              : &LocalFrame::kNoReceiver,
                        1);
        answered = true;
        // Not restarted by mere bytes: a trickle must not hold the
        // connection open for ever.
        m_deadline.start();
        m_waiting.restart();
    }
    if (answered && !m_dropped)
        m_socket->flush();
    finishIfDone();
}

void LocalConnection::resume()
{
    if (m_hasHeld)
        readFrames();
}

void LocalConnection::dropForBadFrame(FrameReader::Result result)
{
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
