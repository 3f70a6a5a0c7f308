/*
 * Reports a launch that cannot use the instance lock and gives back its exit code.
 */
#include "UnusableInstanceLock.h"

#include "olauncher/Log.h"

#include <QtDebug>

namespace {

// The error is printed both as its number and as the system's text for it, which qt_error_string
// looks up.
QString unusableLockMessage(const QString &lockName, unsigned long error)
{
    return QStringLiteral("[LAUNCH] the instance lock \"%1\" cannot be used (error %2: %3), so "
                          "this launch cannot tell whether a launcher already runs; exit code %4")
        .arg(lockName)
        .arg(error)
        .arg(qt_error_string(int(error)))
        .arg(UnusableLockExitCode);
}

} // namespace

int refuseUnusableInstanceLock(const QString &lockName, unsigned long error)
{
    const QString message = unusableLockMessage(lockName, error);
    Log::criticalForUser(message);
    return UnusableLockExitCode;
}
