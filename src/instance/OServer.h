#pragma once

#include <QObject>
#include <QStringList>

class OVRLocalServer;

// The running launcher's command server: every command line, its own and
// those forwarded by later launches, goes to the command-line handler.
class OServer : public QObject
{
    Q_OBJECT
public:
    explicit OServer(QObject *parent);
    ~OServer() override;

    void listen(const QString &serverName);
    void dispatchAll(const QStringList &commandLines);

private slots:
    void on_receive(QString msg);

private:
    OVRLocalServer *ipcServer;
};
