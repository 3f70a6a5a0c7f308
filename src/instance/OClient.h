#pragma once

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
    void sendAll(const QStringList &messages);
    // What sendAll could not hand over, in order.
    QStringList undelivered() const;
    // How many arrived where no command-line handler takes them.
    int unhandledCount() const;

private:
    OVRLocalClient *ipcClient;
};
