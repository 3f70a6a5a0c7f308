#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

class CommandListener;
class LocalConnection;
class QLocalSocket;
class QTimer;

// The command server's sockets, on a thread of their own so that
// acknowledgements never wait for a busy GUI thread. Messages leave through
// messageReceived, in each connection's order, each marked with its
// connection's command line (CommandLineOrigin).
class ServerWorker : public QObject
{
    Q_OBJECT
public:
    // With this many connections open no more are accepted: later ones wait
    // in the listen queue until one ends, and none is dropped for want of
    // room. While others wait, a connection that has sent nothing for
    // kIdleWhileOthersWaitMs is cut (a launch sends at once), so a local
    // process holding connections open delays launches by about that much
    // per 64 of them, well within a launch's own bound.
    static constexpr int kMaxConnections = 64;
    static constexpr int kIdleWhileOthersWaitMs = 1000;

    ServerWorker() = default;

    bool listen(const QString &path);
    // Stops accepting, ends every connection and removes the socket file.
    void stop();

signals:
    void messageReceived(quint64 commandLine, const QString &message);

private:
    void accept(QLocalSocket *socket);
    void dropLongestWaiting(const char *reason);
    void connectionEnded(LocalConnection *connection);
    void cutIdleWhileOthersWait();

    CommandListener *m_listener = nullptr;
    QList<LocalConnection *> m_connections;
    QElapsedTimer m_capLogged;
    QTimer *m_atCap = nullptr;
};
