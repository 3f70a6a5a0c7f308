/*
 * Holds one snapshot of an environment for the whole process, guarded by a mutex.
 * startingEnvironment() returns a copy of it once setStartingEnv() has run, and the current system
 * environment before that.
 */
#include "olauncher/CreateProcessHelper.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

struct StartingEnvironment
{
    QMutex mutex;
    bool recorded = false;
    QProcessEnvironment environment;
};

StartingEnvironment &starting()
{
    static StartingEnvironment env;
    return env;
}

} // namespace

void CreateProcessHelper::setStartingEnv(char **environment)
{
    QProcessEnvironment copy;
    for (char **entry = environment; entry && *entry; ++entry) {
        const QString text = QString::fromLocal8Bit(*entry);
        // Skip the first character: Windows keeps per-drive entries like "=C:=C:\".
        const int separator = text.indexOf(QLatin1Char('='), 1);
        if (separator > 0)
            copy.insert(text.left(separator), text.mid(separator + 1));
    }
    StartingEnvironment &env = starting();
    QMutexLocker locker(&env.mutex);
    env.environment = copy;
    // Set even for a null or empty array, whose empty snapshot is then returned.
    env.recorded = true;
}

QProcessEnvironment CreateProcessHelper::startingEnvironment()
{
    StartingEnvironment &env = starting();
    QMutexLocker locker(&env.mutex);
    return env.recorded ? env.environment : QProcessEnvironment::systemEnvironment();
}
