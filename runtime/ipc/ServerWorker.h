#pragma once

#include <QList>
#include <QObject>
#include <QString>

class CommandListener;
class LocalConnection;
class QLocalSocket;

// The command server's sockets, on a thread of their own so that
// acknowledgements never wait for a busy GUI thread. Messages leave through
// messageReceived, in each connection's order.
class ServerWorker : public QObject
{
    Q_OBJECT
public:
    // More open connections than this and the one waiting longest for its
    // next frame is dropped: a local process holding idle connections can
    // neither exhaust the descriptors nor lock legitimate launches out.
    static constexpr int kMaxConnections = 64;

    ServerWorker() = default;

    bool listen(const QString &path);
    // Stops accepting, ends every connection and removes the socket file.
    void stop();

signals:
    void messageReceived(const QString &message);

private:
    void accept(QLocalSocket *socket);
    void dropLongestWaiting(const char *reason);

    CommandListener *m_listener = nullptr;
    QList<LocalConnection *> m_connections;
};
