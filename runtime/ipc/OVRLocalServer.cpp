#include "olauncher/OVRLocalServer.h"

#include "LocalConnection.h"
#include "LocalEndpoint.h"
#include "PeerCredentials.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QtDebug>

OVRLocalServer::OVRLocalServer(QObject *parent)
    : QObject(parent)
{}

OVRLocalServer::~OVRLocalServer() = default;

void OVRLocalServer::launch(const QString &serverName)
{
    if (m_server) {
        qWarning() << "[IPC] command server already launched, ignoring:" << serverName;
        return;
    }
    const QString path = LocalEndpoint::socketPath(serverName);
    if (path.isEmpty())
        return;

    auto *server = new QLocalServer(this);
#ifdef Q_OS_WIN
    server->setSocketOptions(QLocalServer::UserAccessOption);
#endif
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        qWarning() << "[IPC] command server cannot listen:" << server->errorString();
        delete server;
        return;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &OVRLocalServer::acceptConnections);
    qInfo() << "[IPC] command server listening:" << path;
}

void OVRLocalServer::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!isSameUserPeer(socket->socketDescriptor())) {
            qWarning() << "[IPC] command connection refused, peer is another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new LocalConnection(socket, this);
        connect(connection, &LocalConnection::messageReceived, this, &OVRLocalServer::sig_receive);
    }
}
