// A second launch in miniature: forwards its messages to a command server
// through the runtime library's client and exits, with 1 when a message
// could not be delivered.
//   ipc_forward_client <server name> <timeout ms> [message ...]
// A flooding client: sends messages of <bytes> bytes, one after the other,
// for <ms> milliseconds, and exits with 1 when one could not be delivered.
//   ipc_forward_client --flood <server name> <ms> <bytes>
#include "olauncher/OLauncher.h"
#include "olauncher/OVRLocalClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

namespace {

int flood(const QString &serverName, qint64 forMs, int bytes)
{
    OVRLocalClient client;
    client.launch(serverName);
    const QString message(bytes, QLatin1Char('x'));
    QElapsedTimer elapsed;
    elapsed.start();
    while (!elapsed.hasExpired(forMs) && client.undeliveredMessages().isEmpty())
        client.sendSync(message);
    return client.undeliveredMessages().isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 5 && arguments.at(1) == QLatin1String("--flood"))
        return flood(arguments.at(2), arguments.at(3).toLongLong(), arguments.at(4).toInt());
    if (arguments.size() < 3)
        return 2;
    OLauncher::instance()->setAppconfigValue(AppConfig::ForwardTimeoutMs, arguments.at(2).toInt());
    OVRLocalClient client;
    client.launch(arguments.at(1));
    for (int i = 3; i < arguments.size(); ++i)
        client.sendSync(arguments.at(i));
    return client.undeliveredMessages().isEmpty() ? 0 : 1;
}
