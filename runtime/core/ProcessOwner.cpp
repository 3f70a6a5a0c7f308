/*
 * Describes a running process as a JSON object and later judges from such an object whether that
 * process still runs. A pid alone is not enough, as the system reuses it, so host, boot and start
 * time are compared too.
 */
#include "olauncher/ProcessOwner.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace {

const QString hostKey = QStringLiteral("host");
const QString bootKey = QStringLiteral("boot");
const QString pidKey = QStringLiteral("pid");
const QString startedKey = QStringLiteral("started");

} // namespace

namespace ProcessOwner {

QJsonObject current()
{
    const qint64 pid = QCoreApplication::applicationPid();
    // The start time is stored as text because a JSON number is a double, exact only up to 2^53.
    return QJsonObject{{hostKey, QSysInfo::machineHostName()},
                       {bootKey, bootId()},
                       {pidKey, pid},
                       {startedKey, QString::number(startTimeOf(pid))}};
}

State stateOf(const QJsonObject &owner)
{
    const qint64 pid = owner.value(pidKey).toVariant().toLongLong();
    // A missing pid reads as 0 and ends here.
    if (pid <= 0 || owner.value(hostKey).toString() != QSysInfo::machineHostName())
        return State::Unknown;
    if (owner.value(bootKey).toString() != bootId())
        return State::Gone;
    const qint64 started = startTimeOf(pid);
    return started != 0 && QString::number(started) == owner.value(startedKey).toString()
               ? State::Running
               : State::Gone;
}

} // namespace ProcessOwner
