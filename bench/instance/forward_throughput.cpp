// How many forwarded messages per second the command server takes, with one
// client and with several at once, each waiting for every acknowledgement
// as a second launch does.

#include "olauncher/OVRLocalClient.h"
#include "olauncher/OVRLocalServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <memory>
#include <vector>

namespace {

const QString ServerName = QStringLiteral("bench-commands");

// Returns messages per second for `clients` threads sending `perClient` each.
double measure(int clients, int perClient, int bytes)
{
    // A new server per call, destroyed on return, so the next client count starts with the same
    // name and a zero count.
    OVRLocalServer server;
    // A plain int is enough: with the server as context object, the counting lambda runs on this
    // thread, never on a client's.
    int received = 0;
    QObject::connect(&server, &OVRLocalServer::sig_receive, &server,
                     [&](const QString &) { ++received; });
    // Must come before any client thread starts, since they connect by this name.
    server.launch(ServerName);

    const QString message(bytes, QLatin1Char('m'));
    QElapsedTimer elapsed;
    elapsed.start();
    std::vector<std::unique_ptr<QThread>> threads;
    for (int c = 0; c < clients; ++c) {
        // The client is built inside the lambda so that it belongs to the thread that uses it.
        threads.emplace_back(QThread::create([perClient, message] {
            OVRLocalClient client;
            client.launch(ServerName);
            for (int m = 0; m < perClient; ++m)
                client.sendSync(message);
        }));
        threads.back()->start();
    }
    const int expected = clients * perClient;
    // The server lives on this thread, so its events must be processed here while the clients
    // block in sendSync.
    while (received < expected)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const double seconds = elapsed.nsecsElapsed() / 1e9;
    // A QThread must have finished before its unique_ptr destroys it; the clock has already
    // stopped, so joining is not timed.
    for (auto &thread : threads)
        thread->wait();
    return expected / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int messages = arguments.size() > 1 ? arguments.at(1).toInt() : 20000;
    const int bytes = arguments.size() > 2 ? arguments.at(2).toInt() : 64;

    QTemporaryDir runtime;
    if (!runtime.isValid())
        return 1;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

    QTextStream out(stdout);
    for (int clients : {1, 4, 16}) {
        // Integer division: 20000 messages give 20000, 5000 and 1250 per client.
        const double rate = measure(clients, messages / clients, bytes);
        out << "clients " << clients << ", " << messages << " messages of " << bytes
            << " bytes: " << qRound(rate) << " messages/s" << Qt::endl;
    }
    return 0;
}
