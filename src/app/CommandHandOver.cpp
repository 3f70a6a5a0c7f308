#include "CommandHandOver.h"

#include "olauncher/OVRLocalClient.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtDebug>

namespace {
constexpr int UndeliveredExitCode = 1;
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

QString reencodedArgument(const QString &text)
{
    QString encoded = text;
    encoded.replace(QLatin1Char('%'), QStringLiteral("%25"));
    if (encoded.startsWith(QLatin1Char('-')))
        encoded.replace(0, 1, QStringLiteral("%2D"));
    return encoded;
}

bool startLauncher(const QStringList &arguments, const QList<QPair<QString, QString>> &environment)
{
    QStringList encoded;
    for (const QString &text : arguments)
        encoded << reencodedArgument(text);
    QProcess launcher;
    launcher.setProgram(QCoreApplication::applicationFilePath());
    launcher.setArguments(encoded);
    if (!environment.isEmpty()) {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        for (const auto &variable : environment)
            variables.insert(variable.first, variable.second);
        launcher.setProcessEnvironment(variables);
    }
    return launcher.startDetached();
}

int handOverUndelivered(const QStringList &undelivered, InstanceLockWatch &lock)
{
    // Holding the lock means the running launcher has gone: a launch without
    // arguments, too, is someone who wants to see the launcher.
    if (undelivered.isEmpty() && !lock.holdsLock())
        return 0;
    if (lock.holdsLock()) {
        // As on a restart: the new launcher must find the lock free.
        lock.release();
        if (startLauncher(undelivered)) {
            qInfo() << "[IPC] the running launcher has gone; a new one takes the arguments:"
                    << undelivered.size();
            return 0;
        }
        qWarning() << "[IPC] cannot start a new launcher for the arguments";
    }
    qWarning() << "[IPC] command line not delivered; arguments lost:" << undelivered.size();
    return UndeliveredExitCode;
}
