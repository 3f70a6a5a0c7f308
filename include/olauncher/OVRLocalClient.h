#pragma once

#include "OLauncherExport.h"

#include <QObject>
#include <QString>

class QLocalSocket;

// Sends messages to the launcher's command server of a given name.
class OLAUNCHER_EXPORT OVRLocalClient : public QObject
{
    Q_OBJECT
public:
    explicit OVRLocalClient(QObject *parent = nullptr);
    ~OVRLocalClient() override;

    // Connects to the named server, retrying for a bounded time while it is
    // not yet listening.
    void launch(const QString &serverName);
    // Returns once the server has acknowledged the message.
    void sendSync(const QString &message);

private:
    QLocalSocket *m_socket = nullptr;
};
