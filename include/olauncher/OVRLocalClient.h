#pragma once

#include "OLauncherExport.h"

#include <QObject>
#include <QString>

class QLocalSocket;

// Sends messages to the launcher's command server of a given name.
// Every wait is bounded by AppConfig::ForwardTimeoutMs.
class OLAUNCHER_EXPORT OVRLocalClient : public QObject
{
    Q_OBJECT
public:
    explicit OVRLocalClient(QObject *parent = nullptr);
    ~OVRLocalClient() override;

    // Connects to the named server, retrying for a bounded time while it is
    // not yet listening.
    void launch(const QString &serverName);
    // Returns once the server has acknowledged the message. Without a
    // connection the message is dropped with a warning.
    void sendSync(const QString &message);

private:
    bool connectWithin(const QString &path, int timeoutMs);
    bool deliver(const QByteArray &frame);
    void warnUndelivered();

    QLocalSocket *m_socket = nullptr;
    int m_timeoutMs = 0;
    bool m_warnedUndelivered = false;
};
