#include "OServer.h"

#include "ActivationMessage.h"

#include "ICommandLine.h"
#include "PluginCallScope.h"
#include "PluginIds.h"
#include "olauncher/CommandLineOrigin.h"
#include "olauncher/OVRLocalServer.h"
#include "olauncher/PluginAccess.h"

OServer::OServer(QObject *parent)
    : QObject(parent)
    , ipcServer(nullptr)
{}

OServer::~OServer()
{
    if (ipcServer) {
        QObject::disconnect(ipcServer, nullptr, nullptr, nullptr);
        ipcServer->deleteLater();
        ipcServer = nullptr;
    }
}

void OServer::listen(const QString &serverName)
{
    if (ipcServer)
        return;
    ipcServer = new OVRLocalServer(nullptr);
    // The plugins have started: a handler missing now stays missing, and a
    // sender must learn that its command line went nowhere.
    ipcServer->setReceiverMissing(!commandLinePluginConnected());
    // Connected before launch so that no early message can be missed.
    connect(ipcServer, &OVRLocalServer::sig_receive, this, &OServer::on_receive);
    ipcServer->launch(serverName);
}

// The handler is asked for afresh at each command line through the
// runtime's accessor, as the contract has the host do: never null, a
// stand-in when no command-line plugin is loaded.
void OServer::dispatchAll(const QStringList &commandLines)
{
    const QStringList copy = commandLines;
    // This launch's own arguments are one command line.
    const CommandLineOrigin origin(CommandLineOrigin::newCommandLine());
    for (const QString &commandLine : copy) {
        const PluginCallScope call(PluginIds::commandLine, PluginCall::HandleCommandLine);
        iCommandLine()->handleCommandLine(commandLine);
    }
}

void OServer::onForwardedCommandLine(std::function<void(const QByteArray &)> receiver)
{
    m_commandLineReceiver = std::move(receiver);
}

void OServer::on_receive(QString msg)
{
    // The token is the launch's, for the window: not a command string.
    const quint64 commandLine = CommandLineOrigin::current();
    QByteArray token;
    if (ActivationMessage::decode(msg, &token)) {
        m_tokenCommandLine = commandLine;
        m_token = token;
        return;
    }
    if (commandLine != m_toldCommandLine) {
        m_toldCommandLine = commandLine;
        const QByteArray carried = commandLine == m_tokenCommandLine ? m_token : QByteArray();
        if (m_commandLineReceiver)
            m_commandLineReceiver(carried);
    }
    const PluginCallScope call(PluginIds::commandLine, PluginCall::HandleCommandLine);
    iCommandLine()->handleCommandLine(msg);
}
