#pragma once

#include <QObject>
#include <QStringList>

class OVRLocalServer;

// The running launcher's command lines, all by one road to the command-line
// handler: its own (dispatchAll, once the plugins have started) and those
// later launches forward (listen, then one call per message received). The
// name and both entry points are the ones the host's contract gives it.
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
