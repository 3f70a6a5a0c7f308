// A second launch in miniature: forwards its messages to a command server
// through the runtime library's client and exits, with 1 when a message
// could not be delivered.
//   ipc_forward_client <server name> <timeout ms> [message ...]
#include "olauncher/OLauncher.h"
#include "olauncher/OVRLocalClient.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    OLauncher::instance()->setAppconfigValue(AppConfig::ForwardTimeoutMs, arguments.at(2).toInt());
    OVRLocalClient client;
    client.launch(arguments.at(1));
    for (int i = 3; i < arguments.size(); ++i)
        client.sendSync(arguments.at(i));
    return client.undeliveredMessages().isEmpty() ? 0 : 1;
}
