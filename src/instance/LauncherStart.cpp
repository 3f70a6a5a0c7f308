/*
 * Starts this executable again as a detached process and hands it command-line arguments over the
 * local connection. The child's environment carries a mark of this process's id and start time,
 * which the child can check against the live process. The starter then waits for the connection,
 * sends the arguments one by one, and turns the result into an exit code: 0, arguments lost, or
 * arguments not handled.
 */
#include "LauncherStart.h"

#include "platform/ProcessRunning.h"

#include "olauncher/OVRLocalClient.h"
#include "olauncher/ProcessOwner.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtDebug>

namespace {

// A new launcher loads its plugins before it serves; while it runs, it is
// given this long, however short the configured hand-over wait.
constexpr int kNewLauncherServesWithinMs = 60000;

bool startDetached(qint64 *pid)
{
    QProcess launcher;
    launcher.setProgram(QCoreApplication::applicationFilePath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set in the child's copy only; this process's own environment stays as it is.
    environment.insert(freshStartVariable(), freshStartMark());
    launcher.setProcessEnvironment(environment);
    return launcher.startDetached(pid);
}

} // namespace

QString freshStartVariable()
{
    return QStringLiteral("ORVANE_FRESH_START");
}

// "<pid>/<start time>": only a launcher that still runs, and waits for the
// process it started, is named by it.
QString freshStartMark()
{
    const qint64 pid = QCoreApplication::applicationPid();
    return QStringLiteral("%1/%2").arg(pid).arg(ProcessOwner::startTimeOf(pid));
}

bool isFreshStartMark(const QString &mark)
{
    // "4120/98765" gives two parts; "4120" alone is refused.
    const QStringList parts = mark.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return false;
    bool pidRead = false;
    bool startRead = false;
    const qint64 pid = parts.at(0).toLongLong(&pidRead);
    const qint64 started = parts.at(1).toLongLong(&startRead);
    // A process id can be reused, so the start time must match as well. A start time of 0 is
    // refused, and so is a mark naming this process itself.
    return pidRead && startRead && started > 0 && pid != QCoreApplication::applicationPid() &&
           ProcessOwner::startTimeOf(pid) == started;
}

int reportUnhandled(int count)
{
    qWarning() << "[IPC] the running launcher has no command-line handler (the command-line "
                  "plugin is kept off or not installed); arguments not handled:"
               << count;
    return ArgumentsUnhandledExitCode;
}

int startLauncherWith(const QStringList &arguments, const QString &serverName)
{
    qint64 pid = 0;
    if (!startDetached(&pid)) {
        qWarning() << "[LAUNCH] cannot start a new launcher; arguments lost:" << arguments.size();
        return ArgumentsLostExitCode;
    }
    // Ends the wait early when the new process dies, instead of sitting out the full 60 seconds.
    OVRLocalClient::setGiveUpCheck([pid] { return !processRunning(pid); });
    OVRLocalClient client;
    client.setTimeoutMs(kNewLauncherServesWithinMs);
    client.launch(serverName);
    for (const QString &argument : arguments)
        client.sendSync(argument);
    // The check is shared by all clients, so it is cleared before a later one would watch this
    // process id.
    OVRLocalClient::setGiveUpCheck({});

    const int lost = client.undeliveredMessages().size();
    // The connection counts too: without arguments nothing can be lost, yet a launcher that never
    // served is a failure.
    if (!client.isConnected() || lost > 0) {
        qWarning() << (processRunning(pid)
                           ? "[LAUNCH] the new launcher did not take the arguments in time;"
                           : "[LAUNCH] the new launcher ended before it took the arguments;")
                   << "arguments lost:" << lost;
        return ArgumentsLostExitCode;
    }
    // Delivered is not yet handled: these arguments arrived, but no handler took them.
    if (client.unhandledCount() > 0)
        return reportUnhandled(client.unhandledCount());
    qInfo() << "[LAUNCH] a new launcher serves; it took the arguments:" << arguments.size();
    return 0;
}
