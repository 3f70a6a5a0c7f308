#pragma once

#include "OLauncherExport.h"

#include <QObject>
#include <QString>

class QLocalServer;

// Receives messages sent by OVRLocalClient, one sig_receive per message,
// in each client's order, on the GUI thread. Only the running launcher,
// which holds the instance lock, may launch one: it replaces a socket that
// a crashed launcher left behind.
class OLAUNCHER_EXPORT OVRLocalServer : public QObject
{
    Q_OBJECT
public:
    explicit OVRLocalServer(QObject *parent = nullptr);
    ~OVRLocalServer() override;

    void launch(const QString &serverName);

signals:
    void sig_receive(QString message);

private:
    void acceptConnections();

    QLocalServer *m_server = nullptr;
};
