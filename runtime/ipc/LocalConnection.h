#pragma once

#include "FrameReader.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QLocalSocket;

// One client of the command server, on the server's own thread: reads its
// frames and acknowledges each message as soon as it is handed on. A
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

    LocalConnection(QLocalSocket *socket, QObject *parent);

    // How long the connection has waited for its next complete frame.
    qint64 waitingMs() const { return m_waiting.elapsed(); }
    // Drops the connection with a warning giving `reason`.
    void dropFor(const char *reason);
    // Ends the connection at shutdown: acknowledgements already written
    // still reach the peer, nothing more is read.
    void close();

signals:
    void messageReceived(const QString &message);
    // The connection is over; it deletes itself next.
    void ended();

private:
    void readFrames();
    void finishIfDone();
    void onDisconnected();
    void onDeadline();
    void drop();

    QLocalSocket *m_socket;
    FrameReader m_reader;
    QTimer m_deadline;
    QElapsedTimer m_waiting;
    bool m_peerGone = false;
    bool m_dropped = false;
    bool m_ending = false;
};
