/*
 * Sends one launch's strings to a server by name through a single connection object that it
 * creates and schedules for deletion. connectTo comes first, then sendAll; the two reports
 * afterwards read what the connection counted. The activation token travels as one more message
 * ahead of the strings, so both reports take it out again.
 */
#include "OClient.h"

#include "ActivationMessage.h"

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

void OClient::sendAll(const QStringList &messages, const QByteArray &activationToken)
{
    if (!ipcClient) {
        qWarning() << "[IPC] command line not forwarded, no connection was made";
        return;
    }
    const QString tokenMessage = ActivationMessage::encode(activationToken);
    if (!messages.isEmpty() && !tokenMessage.isEmpty()) {
        const int unhandledBefore = ipcClient->unhandledCount();
        ipcClient->sendSync(tokenMessage);
        // The count's rise during this one send tells whether the token itself went unhandled;
        // with two strings also unhandled, the connection counts 3 and unhandledCount returns 2.
        m_tokenUnhandled = ipcClient->unhandledCount() > unhandledBefore;
    }
    const QStringList copy = messages;
    for (const QString &message : copy)
        ipcClient->sendSync(message);
}

QStringList OClient::undelivered() const
{
    QStringList messages = ipcClient ? ipcClient->undeliveredMessages() : QStringList();
    QByteArray token;
    if (!messages.isEmpty() && ActivationMessage::decode(messages.first(), &token))
        messages.removeFirst();
    return messages;
}

int OClient::unhandledCount() const
{
    return ipcClient ? ipcClient->unhandledCount() - (m_tokenUnhandled ? 1 : 0) : 0;
}
