#include "OClient.h"

#include "olauncher/OVRLocalClient.h"

#include <QtDebug>

OClient::OClient(QObject *parent)
    : QObject(parent)
    , ipcClient(nullptr)
{}

OClient::~OClient()
{
    if (ipcClient) {
        QObject::disconnect(ipcClient, nullptr, nullptr, nullptr);
        ipcClient->deleteLater();
        ipcClient = nullptr;
    }
}

void OClient::connectTo(const QString &serverName)
{
    if (ipcClient)
        return;
    ipcClient = new OVRLocalClient(nullptr);
    ipcClient->launch(serverName);
}

void OClient::sendAll(const QStringList &messages)
{
    if (!ipcClient) {
        qWarning() << "[IPC] command line not forwarded, no connection was made";
        return;
    }
    const QStringList copy = messages;
    for (const QString &message : copy)
        ipcClient->sendSync(message);
}

QStringList OClient::undelivered() const
{
    return ipcClient ? ipcClient->undeliveredMessages() : QStringList();
}

int OClient::unhandledCount() const
{
    return ipcClient ? ipcClient->unhandledCount() : 0;
}
