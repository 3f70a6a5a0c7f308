/*
 * Puts two journalling probes into one sandbox and answers questions about a launcher run from the
 * journal they share. Both default to the same path, so calls from either role land in one list.
 * The queries keep no copy: each reads the file again, and the waits repeat such queries until a
 * condition holds or time runs out.
 */
#include "ProbedLauncher.h"

#include "PluginIds.h"
#include "ProbeFixture.h"

#include <QJsonArray>

// journalPath is built from sandbox.root(), so sandbox must stay declared before it in the struct.
ProbedLauncher::ProbedLauncher(const QJsonObject &commandLineExtra)
    : journalPath(sandbox.root() + QStringLiteral("/calls.journal"))
{
    QJsonObject commandLine{{"id", PluginIds::commandLine},
                            {"offers", QJsonArray{"ICommandLine"}},
                            {"journal", journalPath}};
    // insert() replaces an existing key, so the extras win over the defaults: an extra "offers"
    // takes the place of the array above.
    for (auto it = commandLineExtra.begin(); it != commandLineExtra.end(); ++it)
        commandLine.insert(it.key(), it.value());
    sandbox.addProbe(commandLine);
    sandbox.addProbe({{"id", PluginIds::mainWindow},
                      {"offers", QJsonArray{"IMainWindow"}},
                      {"journal", journalPath}});
}

QList<QJsonObject> ProbedLauncher::journal() const
{
    return ProbeFixture::readJournal(journalPath);
}

bool ProbedLauncher::waitForCall(const QString &call) const
{
    return LauncherSandbox::waitFor(
        [&] { return !ProbeFixture::callsNamed(journal(), call).isEmpty(); });
}

bool ProbedLauncher::waitForCalls(const QString &call, int count, int timeoutMs) const
{
    return LauncherSandbox::waitFor(
        [&] { return ProbeFixture::callsNamed(journal(), call).size() >= count; }, timeoutMs);
}

QList<QJsonObject> ProbedLauncher::handledCalls() const
{
    return ProbeFixture::callsNamed(journal(), QStringLiteral("handleCommandLine"));
}

QStringList ProbedLauncher::handled() const
{
    QStringList args;
    for (const QJsonObject &call : handledCalls())
        args << call.value(QStringLiteral("arg")).toString();
    return args;
}

QStringList ProbedLauncher::waitForHandled(int count) const
{
    // The result is dropped on purpose of the return value below: after a timeout the caller still
    // gets what has arrived, which can be fewer than `count`.
    LauncherSandbox::waitFor([&] { return handled().size() >= count; });
    return handled();
}

QProcess *ProbedLauncher::startPrimary(const QStringList &arguments)
{
    QProcess *primary = sandbox.start(arguments);
    return waitForCall(QStringLiteral("onHostReady")) ? primary : nullptr;
}

QString ProbedLauncher::socketPath() const
{
    return sandbox.runtimeDirectory() + QStringLiteral("/orvane/orvane-commands");
}
