/*
 * Stops a process, looks in /proc for a tracer on its threads, then either lets it run to its own
 * end or kills it. Both outcomes are confirmed by polling /proc. The first deadline covers the
 * stop and the natural end together; the wait after the kill gets a fresh one.
 */
#include "ProcessEnd.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif

namespace {

// The state letter of /proc/<pid>/stat; 0 once the process is gone.
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The name in parentheses may itself contain ')', so the last one counts: in "7 (a) b) S 1"
    // the state is S, two characters further on.
    const int afterName = text.lastIndexOf(')');
    return afterName >= 0 && text.size() > afterName + 2 ? text.at(afterName + 2) : 0;
}

bool hasEnded(qint64 pid)
{
    const char state = processState(pid);
    // A zombie no longer runs, even if its parent has yet to reap it.
    return state == 0 || state == 'Z' || state == 'X';
}

// Only the leak check's tracer attaches to our processes in a test run.
bool isTraced(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList ids = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        QFile status(tasks + QLatin1Char('/') + id + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("TracerPid:") && line.mid(10).trimmed() != "0")
                return true;
        }
    }
    return false;
}

bool waitUntil(const QDeadlineTimer &deadline, bool (*condition)(qint64), qint64 pid)
{
    while (!condition(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

bool isStopped(qint64 pid)
{
    const char state = processState(pid);
    // An ended process counts too, or the wait would run on to the deadline.
    return state == 'T' || state == 't' || hasEnded(pid);
}

} // namespace

bool killOutsideLeakCheck(qint64 pid, int graceMs)
{
#ifdef Q_OS_UNIX
    const QDeadlineTimer deadline(graceMs);
    // Stopped, the process cannot begin the check between the look and the kill.
    ::kill(pid_t(pid), SIGSTOP);
    waitUntil(deadline, isStopped, pid);
    // Without SIGCONT a traced process would stay stopped by our own signal and could not finish
    // its check.
    if (isTraced(pid)) {
        ::kill(pid_t(pid), SIGCONT);
        if (waitUntil(deadline, hasEnded, pid))
            return true;
    }
    ::kill(pid_t(pid), SIGKILL);
    return waitUntil(QDeadlineTimer(graceMs), hasEnded, pid);
#else
    Q_UNUSED(pid)
    Q_UNUSED(graceMs)
    return true;
#endif
}
