#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

class CommandListener;
class LocalConnection;
class MessageQueue;
class QLocalSocket;
class QTimer;

// The command server's sockets, on a thread of their own so that
// acknowledgements never wait for a busy GUI thread. Messages go into the
// bounded queue, in each connection's order; connections that find it full
// wait, and are let in first come, first served, as room is made.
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

    explicit ServerWorker(MessageQueue *queue);

    // Set when the launcher has no command-line handler: messages are then
    // answered so, and not queued.
    void setReceiverMissing(bool missing) { m_receiverMissing = missing; }
    bool listen(const QString &path);
    // Stops accepting, ends every connection and removes the socket file.
    void stop();

    enum class Answer { Taken, NoReceiver, NoRoom };
    // A connection's complete message; on NoRoom the connection holds it
    // and is resumed when its turn comes.
    Answer take(LocalConnection *connection, const QString &message, qint64 bytes);
    // The queue's reader has made room: waiting connections try again.
    void roomMade();

signals:
    // The queue was empty and holds a message now.
    void messagesQueued();

private:
    void accept(QLocalSocket *socket);
    void dropLongestWaiting(const char *reason);
    void connectionEnded(LocalConnection *connection);
    void cutIdleWhileOthersWait();

    MessageQueue *m_queue;
    bool m_receiverMissing = false;
    CommandListener *m_listener = nullptr;
    QList<LocalConnection *> m_connections;
    // Connections holding a message the queue had no room for, oldest first.
    QList<LocalConnection *> m_waitingForRoom;
    QElapsedTimer m_capLogged;
    QTimer *m_atCap = nullptr;
};
