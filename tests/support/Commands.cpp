/*
 * Runs a child process while the caller waits, and returns its merged output with a success flag;
 * installLauncher() is one such run, of CMake's install step.
 */
#include "Commands.h"

#include <QProcess>

CommandResult runCommand(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment, int timeoutMs)
{
    CommandResult result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Also false when the program could not be started. After a kill, the second wait lets the
    // process end before its output and status are read.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    // A program that never started still reports a normal exit with code 0; error() tells it
    // apart.
    result.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
                       process.error() == QProcess::UnknownError;
    if (!result.succeeded)
        result.output.prepend(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                              QLatin1Char('\n'));
    return result;
}

CommandResult installLauncher(const QString &prefix)
{
    return runCommand(QStringLiteral(ORVANE_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(ORVANE_BUILD_DIR),
                       QStringLiteral("--prefix"), prefix},
                      QProcessEnvironment::systemEnvironment());
}
