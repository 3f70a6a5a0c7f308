#include "CommandHandOver.h"

#include "LauncherStart.h"

#include "olauncher/OVRLocalClient.h"

#include <QtDebug>

InstanceLockWatch::InstanceLockWatch(const QString &lockName)
    : m_lockName(lockName)
{
    OVRLocalClient::setGiveUpCheck([this] { return takeIfFree(); });
}

InstanceLockWatch::~InstanceLockWatch()
{
    OVRLocalClient::setGiveUpCheck({});
    release();
}

bool InstanceLockWatch::takeIfFree()
{
    if (m_handle)
        return true;
    const InstanceLockAttempt lock = takeInstanceLock(m_lockName.toStdWString().c_str());
    if (!lock.handle)
        return false;
    if (lock.heldElsewhere) {
        CloseHandle(lock.handle);
        return false;
    }
    m_handle = lock.handle;
    return true;
}

void InstanceLockWatch::release()
{
    if (m_handle)
        CloseHandle(m_handle);
    m_handle = nullptr;
}

int handOverUndelivered(const QStringList &undelivered, int unhandled, InstanceLockWatch &lock,
                        const QString &serverName)
{
    // Holding the lock means the running launcher has gone: a launch without
    // arguments, too, is someone who wants to see the launcher.
    if (lock.holdsLock()) {
        // As on a restart: the new launcher must find the lock free.
        lock.release();
        qInfo() << "[IPC] the running launcher has gone; starting a new one for the arguments:"
                << undelivered.size();
        const int exitCode = startLauncherWith(undelivered, serverName);
        return exitCode == 0 && unhandled > 0 ? reportUnhandled(unhandled) : exitCode;
    }
    if (!undelivered.isEmpty()) {
        qWarning() << "[IPC] command line not delivered; arguments lost:" << undelivered.size();
        return ArgumentsLostExitCode;
    }
    return unhandled > 0 ? reportUnhandled(unhandled) : 0;
}
