/*
 * Accepts command connections, passes their messages into the bounded queue and decides who waits.
 * The listener hands each socket to accept(); the connection made there calls take() for each
 * complete message, and after a refusal roomMade() resumes the waiting ones in order. At the
 * connection cap the listener pauses and a timer looks for idle connections to cut. The connection
 * lists have no lock, so whatever touches them must run on the worker's thread.
 */
#include "ServerWorker.h"

#include "CommandListener.h"
#include "LocalConnection.h"
#include "MessageQueue.h"
#include "PeerCredentials.h"

#include <QLocalSocket>
#include <QTimer>
#include <QtDebug>

namespace {
// A burst keeps the server at its cap again and again; one line says so.
constexpr qint64 kCapLogIntervalMs = 10000;
// How often, at the cap, idle connections are looked for.
constexpr int kAtCapCheckMs = 200;
} // namespace

ServerWorker::ServerWorker(MessageQueue *queue)
    : m_queue(queue)
{}

ServerWorker::Answer ServerWorker::take(LocalConnection *connection, const QString &message,
                                        qint64 bytes)
{
    if (m_receiverMissing)
        return Answer::NoReceiver;
    // Whoever waits longest goes first; a newcomer queues behind.
    const bool othersFirst =
        !m_waitingForRoom.isEmpty() && m_waitingForRoom.first() != connection;
    // A small message that would fit is still refused while another connection is ahead; otherwise
    // large messages could be overtaken again and again.
    const MessageQueue::Push pushed =
        othersFirst ? MessageQueue::Push::Refused
                    : m_queue->push(message, bytes, connection->commandLine());
    if (pushed == MessageQueue::Push::Refused) {
        // A connection refused again on resume keeps its place instead of being listed twice.
        if (!m_waitingForRoom.contains(connection))
            m_waitingForRoom.append(connection);
        return Answer::NoRoom;
    }
    m_waitingForRoom.removeOne(connection);
    // One signal per filling is enough, because the reader pops until the queue is empty.
    if (pushed == MessageQueue::Push::QueuedFirst)
        emit messagesQueued();
    return Answer::Taken;
}

void ServerWorker::roomMade()
{
    while (!m_waitingForRoom.isEmpty()) {
        LocalConnection *first = m_waitingForRoom.first();
        // resume() comes back through take(), which unlists the connection once its message is
        // queued. If A and B wait and A has a second message ready, A rejoins behind B, so each
        // gets one message per turn.
        first->resume();
        // Still first: its message did not fit yet.
        if (!m_waitingForRoom.isEmpty() && m_waitingForRoom.first() == first)
            return;
    }
}

bool ServerWorker::listen(const QString &path)
{
    m_listener = new CommandListener(this);
    if (!m_listener->listen(path)) {
        qWarning() << "[IPC] command server cannot listen:" << m_listener->errorString();
        delete m_listener;
        m_listener = nullptr;
        return false;
    }
    connect(m_listener, &CommandListener::accepted, this, &ServerWorker::accept);
    // Made here, on the server's own thread, like everything it serves.
    m_atCap = new QTimer(this);
    m_atCap->setInterval(kAtCapCheckMs);
    connect(m_atCap, &QTimer::timeout, this, &ServerWorker::cutIdleWhileOthersWait);
    connect(m_listener, &CommandListener::outOfDescriptors, this,
            [this] { dropLongestWaiting("to free a descriptor"); });
    return true;
}

void ServerWorker::stop()
{
    if (m_atCap)
        m_atCap->stop();
    delete m_listener;
    m_listener = nullptr;
    // Taken from the children, not m_connections, to include connections that have ended but still
    // await their deferred deletion.
    const QList<LocalConnection *> connections = findChildren<LocalConnection *>();
    m_connections.clear();
    m_waitingForRoom.clear();
    for (LocalConnection *connection : connections) {
        connection->close();
        delete connection;
    }
}

void ServerWorker::accept(QLocalSocket *socket)
{
    if (!isSameUserPeer(socket->socketDescriptor())) {
        qWarning() << "[IPC] command connection refused, peer is another user";
        socket->abort();
        delete socket;
        return;
    }
    auto *connection = new LocalConnection(socket, this);
    m_connections.append(connection);
    connect(connection, &LocalConnection::ended, this,
            [this, connection] { connectionEnded(connection); });
    if (m_connections.size() < kMaxConnections)
        return;
    m_listener->setAccepting(false);
    m_atCap->start();
    // The timer is invalid until first started, so the first time at the cap is logged at once.
    if (!m_capLogged.isValid() || m_capLogged.hasExpired(kCapLogIntervalMs)) {
        qWarning() << "[IPC] command server at its connection cap, new ones wait:"
                   << kMaxConnections;
        m_capLogged.start();
    }
}

void ServerWorker::connectionEnded(LocalConnection *connection)
{
    // Both lists must forget the connection here, since it deletes itself right after ended().
    m_connections.removeOne(connection);
    m_waitingForRoom.removeOne(connection);
    if (m_listener && m_connections.size() < kMaxConnections) {
        m_atCap->stop();
        m_listener->setAccepting(true);
    }
}

void ServerWorker::cutIdleWhileOthersWait()
{
    if (!m_listener || !m_listener->hasPending())
        return;
    // A copy, because dropFor() emits ended(), and connectionEnded() then removes the entry from
    // m_connections during the loop.
    const QList<LocalConnection *> connections = m_connections;
    for (LocalConnection *connection : connections) {
        if (connection->waitingMs() >= kIdleWhileOthersWaitMs)
            connection->dropFor("idle while other connections wait");
    }
}

void ServerWorker::dropLongestWaiting(const char *reason)
{
    LocalConnection *longest = nullptr;
    for (LocalConnection *connection : qAsConst(m_connections)) {
        // A connection holding a refused message reports 0, so one that is really waiting for its
        // client is preferred; on a tie the earlier accepted one is picked.
        if (!longest || connection->waitingMs() > longest->waitingMs())
            longest = connection;
    }
    if (longest)
        longest->dropFor(reason);
}
