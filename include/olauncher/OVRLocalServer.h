#pragma once

#include "OLauncherExport.h"

#include <QObject>
#include <QPair>
#include <QQueue>
#include <QString>

class QThread;
class ServerWorker;

// Receives messages sent by OVRLocalClient, one sig_receive per message,
// in each client's order, on the thread that owns this object (the GUI
// thread). The sockets are served on a thread of their own, so a busy
// receiver never delays an acknowledgement. Only the running launcher,
// which holds the instance lock, may launch one: it replaces a socket that
// a crashed launcher left behind. It stops accepting when the application's
// event loop ends.
class OLAUNCHER_EXPORT OVRLocalServer : public QObject
{
    Q_OBJECT
public:
    explicit OVRLocalServer(QObject *parent = nullptr);
    ~OVRLocalServer() override;

    void launch(const QString &serverName);
    // Stops accepting and removes the socket, then hands on every message
    // already acknowledged; later senders find no server.
    void close();

signals:
    void sig_receive(QString message);

private:
    void stopServing();
    void enqueue(quint64 commandLine, const QString &message);
    void deliverPending();

    QThread *m_thread = nullptr;
    ServerWorker *m_worker = nullptr;
    // Each message with the command line it belongs to.
    QQueue<QPair<quint64, QString>> m_pending;
    bool m_delivering = false;
    bool m_launched = false;
};
