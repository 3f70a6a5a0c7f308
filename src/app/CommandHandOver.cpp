#include "CommandHandOver.h"

#include "DecodedArguments.h"

#include "olauncher/OVRLocalClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QtDebug>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#endif

namespace {
constexpr int UndeliveredExitCode = 1;

#ifdef Q_OS_WIN
bool isRunning(qint64 pid)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}
#else
bool isRunning(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    // A process that has ended but is not reaped yet still answers kill().
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const int nameEnd = text.lastIndexOf(')');
    const char state = nameEnd >= 0 && nameEnd + 2 < text.size() ? text.at(nameEnd + 2) : 'R';
    return state != 'Z' && state != 'X';
}
#endif

// The new launcher has taken its command line once its command server
// answers: it hands its own arguments on right after it starts to serve. A
// launcher that dies in its start-up before that takes nothing.
bool newLauncherServes(const QString &serverName, qint64 pid)
{
    OVRLocalClient::setGiveUpCheck([pid] { return !isRunning(pid); });
    OVRLocalClient probe;
    probe.launch(serverName);
    OVRLocalClient::setGiveUpCheck({});
    return probe.isConnected();
}
} // namespace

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
    const HANDLE handle = CreateMutexW(nullptr, true, m_lockName.toStdWString().c_str());
    if (!handle)
        return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        return false;
    }
    m_handle = handle;
    return true;
}

void InstanceLockWatch::release()
{
    if (m_handle)
        CloseHandle(m_handle);
    m_handle = nullptr;
}

bool startLauncher(const QStringList &arguments, const QList<QPair<QString, QString>> &environment,
                   qint64 *pid)
{
    QProcess launcher;
    launcher.setProgram(QCoreApplication::applicationFilePath());
    launcher.setArguments(argumentsForNewLauncher(arguments));
    if (!environment.isEmpty()) {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        for (const auto &variable : environment)
            variables.insert(variable.first, variable.second);
        launcher.setProcessEnvironment(variables);
    }
    return launcher.startDetached(pid);
}

int handOverUndelivered(const QStringList &undelivered, InstanceLockWatch &lock,
                        const QString &serverName)
{
    // Holding the lock means the running launcher has gone: a launch without
    // arguments, too, is someone who wants to see the launcher.
    if (undelivered.isEmpty() && !lock.holdsLock())
        return 0;
    if (lock.holdsLock()) {
        // As on a restart: the new launcher must find the lock free.
        lock.release();
        qint64 pid = 0;
        if (!startLauncher(undelivered, {}, &pid)) {
            qWarning() << "[IPC] cannot start a new launcher for the arguments";
        } else if (newLauncherServes(serverName, pid)) {
            qInfo() << "[IPC] the running launcher has gone; a new one took the arguments:"
                    << undelivered.size();
            return 0;
        } else if (!isRunning(pid)) {
            qWarning() << "[IPC] the new launcher ended before it took the arguments";
        } else {
            // It has them and may still take them; this launch cannot tell.
            qWarning() << "[IPC] the new launcher did not start serving in time; arguments "
                          "not confirmed:"
                       << undelivered.size();
            return UndeliveredExitCode;
        }
    }
    qWarning() << "[IPC] command line not delivered; arguments lost:" << undelivered.size();
    return UndeliveredExitCode;
}
