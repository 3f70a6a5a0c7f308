#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

class OVRLocalClient;

// A second launch's messenger: hands its command line to the running launcher.
class OClient : public QObject
{
    Q_OBJECT
public:
    explicit OClient(QObject *parent);
    ~OClient() override;

    void connectTo(const QString &serverName);
    // With messages to send, a usable activation token (see
    // ActivationMessage) goes ahead of them.
    void sendAll(const QStringList &messages, const QByteArray &activationToken = QByteArray());
    // What sendAll could not hand over, in order; the token is not among them.
    QStringList undelivered() const;
    // How many arrived where no command-line handler takes them.
    int unhandledCount() const;

private:
    OVRLocalClient *ipcClient;
    // The token's message was answered as one nobody handles: not a loss.
    bool m_tokenUnhandled = false;
};
