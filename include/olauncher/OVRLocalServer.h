#pragma once

#include "OLauncherExport.h"

#include <QObject>
#include <QString>

class MessageQueue;
class QThread;
class ServerWorker;

// Receives messages sent by OVRLocalClient, one sig_receive per message,
// in each client's order, on the thread that owns this object (the GUI
// thread). The sockets are served on a thread of their own: a message is
// acknowledged as soon as it is in a bounded queue, which a busy receiver
// does not delay; a sender that finds the queue full waits for room. Only the running launcher,
// which holds the instance lock, may launch one: it replaces a socket that
// a crashed launcher left behind. It stops accepting when the application's
// event loop ends.
class OLAUNCHER_EXPORT OVRLocalServer : public QObject
{
    Q_OBJECT
public:
    explicit OVRLocalServer(QObject *parent = nullptr);
    ~OVRLocalServer() override;

    // Before launch: with nobody to hand messages to, each is answered "no
    // receiver" instead of being acknowledged, so its sender can say so.
    void setReceiverMissing(bool missing);
    void launch(const QString &serverName);
    // Stops accepting and removes the socket, then hands on every message
    // already acknowledged; later senders find no server.
    void close();

signals:
    void sig_receive(QString message);

private:
    void stopServing();
    void deliverPending();

    // The layout keeps the size it had: plugins may hold one by value.
    QThread *m_thread = nullptr;
    ServerWorker *m_worker = nullptr;
    MessageQueue *m_queue;
    bool m_delivering = false;
    bool m_launched = false;
    bool m_receiverMissing = false;
};
