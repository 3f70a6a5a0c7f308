#pragma once

#include "platform/InstanceMutex.h"

#include <QString>
#include <QStringList>

// A second launch's watch on the instance lock while it waits for the
// running launcher: when that launcher has gone (crashed, or closed before
// it took the command line), the lock comes free and this launch takes it,
// so that its command line can start a new launcher instead of being lost.
class InstanceLockWatch
{
public:
    explicit InstanceLockWatch(const QString &lockName);
    ~InstanceLockWatch();
    InstanceLockWatch(const InstanceLockWatch &) = delete;
    InstanceLockWatch &operator=(const InstanceLockWatch &) = delete;

    // Takes the lock when it is free; true while this launch holds it.
    bool takeIfFree();
    bool holdsLock() const { return m_handle != nullptr; }
    void release();

private:
    QString m_lockName;
    HANDLE m_handle = nullptr;
};

// The exit code of a second launch: 0 when every argument was delivered and
// taken by a command-line handler, or when the launcher it waited for has
// gone and a new one, started in its place, took the arguments not
// delivered (see startLauncherWith); otherwise the loss, or the missing
// handler, is logged and the code is not 0.
int handOverUndelivered(const QStringList &undelivered, int unhandled, InstanceLockWatch &lock,
                        const QString &serverName);
