#pragma once

#include "OLauncherExport.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalSocket;

// Sends messages to the launcher's command server of a given name.
// Every wait is bounded by AppConfig::ForwardTimeoutMs.
class OLAUNCHER_EXPORT OVRLocalClient : public QObject
{
    Q_OBJECT
public:
    explicit OVRLocalClient(QObject *parent = nullptr);
    ~OVRLocalClient() override;

    // Before launch: the bound of every wait, instead of the configured one.
    void setTimeoutMs(int timeoutMs) { m_timeoutMs = timeoutMs; }
    // Connects to the named server, retrying for a bounded time while it is
    // not yet listening.
    void launch(const QString &serverName);
    // Returns once the server has acknowledged the message. A connection
    // that breaks is made again within the bound and the message sent again
    // (a message without an acknowledgement was not handed on). A message
    // that cannot be delivered is kept in undeliveredMessages(); once one
    // is, the later ones are not tried.
    void sendSync(const QString &message);
    QStringList undeliveredMessages() const { return m_undelivered; }
    // How many messages arrived where no command-line handler takes them.
    int unhandledCount() const { return m_unhandled; }
    // True while the connection to the server stands.
    bool isConnected() const;

    // Process-wide: asked between attempts while a client waits for a
    // server; answering true ends the wait at once, as if the bound had
    // passed. A second launch uses it to notice that the launcher it waits
    // for has gone. An empty function removes it.
    static void setGiveUpCheck(std::function<bool()> check);

private:
    bool connectWithin(int timeoutMs);
    enum class Delivery { Taken, NoReceiver, Failed };
    Delivery deliver(const QByteArray &frame, int timeoutMs);
    void giveUp(const QString &message);

    QLocalSocket *m_socket = nullptr;
    QString m_path;
    int m_timeoutMs = 0;
    bool m_stopped = false;
    bool m_warnedUndelivered = false;
    // In what was padding: the layout keeps the size it had.
    quint16 m_unhandled = 0;
    QStringList m_undelivered;
};
