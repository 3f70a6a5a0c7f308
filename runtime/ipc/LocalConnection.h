#pragma once

#include "FrameReader.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QLocalSocket;
class ServerWorker;

// One client of the command server, on the server's own thread: reads its
// frames and answers each message once the server has taken it. A message
// the server has no room for is held, unanswered, and nothing more is read
// until it is taken (resume()): the client then waits, its bytes stay in the
// socket, and the launcher does not grow. A
// connection that breaks the protocol, or does not complete its next frame
// in time, is dropped alone (what it sent before is still handed on); it
// deletes itself when it ends.
class LocalConnection : public QObject
{
    Q_OBJECT
public:
    // Each frame must be complete this long after the connection opened or
    // after the frame before, however its bytes trickle in.
    static constexpr int kFrameDeadlineMs = 5000;

    LocalConnection(QLocalSocket *socket, ServerWorker *server);

    // One connection carries one launch's command line (CommandLineOrigin).
    quint64 commandLine() const { return m_commandLine; }

    // How long the connection has waited for its next complete frame; 0
    // while it holds one the server has no room for (it is not idle).
    qint64 waitingMs() const { return m_hasHeld ? 0 : m_waiting.elapsed(); }
    // Offers the held message again, and reads on once it is taken.
    void resume();
    // Drops the connection with a warning giving `reason`.
    void dropFor(const char *reason);
    // Ends the connection at shutdown: acknowledgements already written
    // still reach the peer, nothing more is read.
    void close();

signals:
    // The connection is over; it deletes itself next.
    void ended();

private:
    void readFrames();
    void dropForBadFrame(FrameReader::Result result);
    void finishIfDone();
    void onDisconnected();
    void onDeadline();
    void drop();

    QLocalSocket *m_socket;
    ServerWorker *m_server;
    const quint64 m_commandLine;
    FrameReader m_reader;
    QString m_held;
    qint64 m_heldBytes = 0;
    bool m_hasHeld = false;
    QTimer m_deadline;
    QElapsedTimer m_waiting;
    bool m_peerGone = false;
    bool m_dropped = false;
    bool m_ending = false;
};
