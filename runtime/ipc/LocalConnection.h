#pragma once

#include "FrameReader.h"

#include <QObject>
#include <QTimer>

class QLocalSocket;

// One client of the command server: reads its frames, hands each message on
// and acknowledges it. A connection that breaks the protocol is dropped
// alone; it deletes itself when it ends.
class LocalConnection : public QObject
{
    Q_OBJECT
public:
    // A partial frame may sit idle this long before the connection is dropped.
    static constexpr int kStallTimeoutMs = 5000;

    LocalConnection(QLocalSocket *socket, QObject *parent);

signals:
    void messageReceived(const QString &message);

private:
    void readFrames();
    void onDisconnected();
    void onStalled();
    void finishAfterDisconnect();
    void drop();

    QLocalSocket *m_socket;
    FrameReader m_reader;
    QTimer m_stallTimer;
    bool m_reading = false;
    bool m_peerGone = false;
    bool m_finished = false;
};
