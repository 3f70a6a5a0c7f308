#include "ServerWorker.h"

#include "CommandListener.h"
#include "LocalConnection.h"
#include "PeerCredentials.h"

#include <QLocalSocket>
#include <QtDebug>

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
    connect(m_listener, &CommandListener::outOfDescriptors, this,
            [this] { dropLongestWaiting("to free a descriptor"); });
    return true;
}

void ServerWorker::stop()
{
    delete m_listener;
    m_listener = nullptr;
    const QList<LocalConnection *> connections = findChildren<LocalConnection *>();
    m_connections.clear();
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
    if (m_connections.size() >= kMaxConnections)
        dropLongestWaiting("too many open connections");
    auto *connection = new LocalConnection(socket, this);
    m_connections.append(connection);
    connect(connection, &LocalConnection::messageReceived, this, &ServerWorker::messageReceived);
    connect(connection, &LocalConnection::ended, this,
            [this, connection] { m_connections.removeOne(connection); });
}

void ServerWorker::dropLongestWaiting(const char *reason)
{
    LocalConnection *longest = nullptr;
    for (LocalConnection *connection : qAsConst(m_connections)) {
        if (!longest || connection->waitingMs() > longest->waitingMs())
            longest = connection;
    }
    if (longest)
        longest->dropFor(reason);
}
