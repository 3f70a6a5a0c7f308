#pragma once

#include "FrameReader.h"

#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

class QLocalSocket;

// One client of the command server: reads its frames, acknowledges each
// message as soon as it is queued here and hands the messages on in order.
// A connection that breaks the protocol is dropped alone (what it sent
// before is still handed on); it deletes itself when it ends.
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
    void takeInFrames();
    void scheduleDelivery();
    void deliverPending();
    void finishIfDone();
    void onDisconnected();
    void onStalled();
    void drop();

    QLocalSocket *m_socket;
    FrameReader m_reader;
    QQueue<QString> m_pending;
    QTimer m_stallTimer;
    bool m_deliveryScheduled = false;
    bool m_delivering = false;
    bool m_peerGone = false;
    bool m_dropped = false;
    bool m_ending = false;
};
