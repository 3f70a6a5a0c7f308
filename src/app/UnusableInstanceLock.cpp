/*
 * Puts the refusal of a launch whose instance lock fails into words, logs it, repeats it on stderr
 * where the log would not show it there, and returns the exit code to end with.
 */
#include "UnusableInstanceLock.h"

#include "olauncher/Log.h"

#include <QtDebug>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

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
    qCritical().noquote() << message;
    // The log echoes to a terminal, and writes to stderr alone without a file.
    if (!isatty(fileno(stderr)) && !Log::instance()->filePath().isEmpty()) {
        // Reached only when stderr is no terminal and the log has a file; in the other cases the
        // logged line is on stderr already and would appear twice.
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
    }
    return UnusableLockExitCode;
}
