#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <functional>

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
    // Told of each forwarded command line as its first string arrives, before
    // the handler has it, with the activation token its launch carried
    // (empty: none came).
    void onForwardedCommandLine(std::function<void(const QByteArray &token)> receiver);

private slots:
    void on_receive(QString msg);

private:
    OVRLocalServer *ipcServer;
    std::function<void(const QByteArray &)> m_commandLineReceiver;
    // The token announced ahead of a command line's strings, and the last
    // command line told of.
    quint64 m_tokenCommandLine = 0;
    QByteArray m_token;
    quint64 m_toldCommandLine = 0;
};
