/*
 * Settles by a named lock whether this launch serves or hands its arguments on. takeLock stores
 * the lock's name and the attempt, which refuseUnusableLock, handOver and releaseToNewLauncher
 * read later, so it has to run before them. The serving methods share one OServer, made at first
 * need, and sender and server look up the same configured server name.
 */
#include "SingleInstance.h"

#include "CommandHandOver.h"
#include "LauncherStart.h"
#include "OClient.h"
#include "OServer.h"
#include "UnusableInstanceLock.h"

#include "olauncher/AppConfig.h"
#include "olauncher/OLauncher.h"

namespace {

// Read at each use, as every launch reads it.
QString commandServerName()
{
    return OLConfig(AppConfig::CommandServerName).toString();
}

} // namespace

SingleInstance::~SingleInstance()
{
    stopServing();
}

bool SingleInstance::takeFreshStartMark()
{
    const QByteArray name = freshStartVariable().toLatin1();
    const QString mark = qEnvironmentVariable(name.constData());
    qunsetenv(name.constData());
    return isFreshStartMark(mark);
}

bool SingleInstance::anotherLauncherRuns(const QString &executableFolder)
{
    const QString lockName =
        OLauncher::appConfigValueBeforeApplication(AppConfig::InstanceLockName, executableFolder)
            .toString();
    return instanceLockHeldElsewhere(lockName.toStdWString().c_str());
}

LaunchRole SingleInstance::takeLock(bool handOverExpected)
{
    m_lockName = OLauncher::instance()->getAppConfigValue(AppConfig::InstanceLockName).toString();
    m_lock = takeInstanceLock(m_lockName.toStdWString().c_str());
    // Tested first: without a handle heldElsewhere is false too, and the launch would pass for the
    // primary one.
    if (!m_lock.handle)
        return LaunchRole::LockUnusable;
    if (m_lock.heldElsewhere)
        return LaunchRole::Second;
    return handOverExpected ? LaunchRole::StartingAfresh : LaunchRole::Primary;
}

int SingleInstance::refuseUnusableLock() const
{
    return refuseUnusableInstanceLock(m_lockName, m_lock.error);
}

int SingleInstance::handOver(const QStringList &arguments, const QByteArray &activationToken,
                             const std::function<void()> &leftToRunningLauncher)
{
    // Made before the first send, so it spans the whole hand-over and can still be asked and
    // passed on afterwards.
    InstanceLockWatch lockWatch(m_lockName);
    OClient client(nullptr);
    client.connectTo(commandServerName());
    client.sendAll(arguments, activationToken);
    if (!lockWatch.holdsLock())
        leftToRunningLauncher();
    return handOverUndelivered(client.undelivered(), client.unhandledCount(), lockWatch,
                               commandServerName());
}

void SingleInstance::onForwardedCommandLine(std::function<void(const QByteArray &)> receiver)
{
    server()->onForwardedCommandLine(std::move(receiver));
}

void SingleInstance::serveCommandLines()
{
    server()->listen(commandServerName());
}

void SingleInstance::handleOwnArguments(const QStringList &arguments)
{
    server()->dispatchAll(arguments);
}

void SingleInstance::stopServing()
{
    if (m_server)
        m_server->deleteLater();
    // Cleared at once, so a second call, such as the destructor's, does nothing and no method
    // reaches a server awaiting deletion.
    m_server = nullptr;
}

int SingleInstance::releaseToNewLauncher(const QStringList &arguments)
{
    // The new process must find the lock free.
    CloseHandle(m_lock.handle);
    m_lock.handle = nullptr;
    return startLauncherWith(arguments, commandServerName());
}

OServer *SingleInstance::server()
{
    // Made by whichever method comes first, so a receiver can be registered before
    // serveCommandLines starts to listen.
    if (!m_server)
        m_server = new OServer(nullptr);
    return m_server;
}
