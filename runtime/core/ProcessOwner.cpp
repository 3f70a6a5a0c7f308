#include "olauncher/ProcessOwner.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QSysInfo>

namespace {

const QString hostKey = QStringLiteral("host");
const QString bootKey = QStringLiteral("boot");
const QString pidKey = QStringLiteral("pid");
const QString startedKey = QStringLiteral("started");

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

// Changes with every boot, so start times of different boots never compare.
QString bootId()
{
    return QString::fromLatin1(readSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")))
        .trimmed();
}

// Field 22 of /proc/<pid>/stat; 0 when the process does not exist. The
// command name (field 2) may hold blanks and parentheses, so fields are
// counted after its closing one.
qint64 startTimeOf(qint64 pid)
{
    const QByteArray stat = readSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    // fields[0] is field 3 (the state); a zombie has ended.
    constexpr int startTimeIndex = 22 - 3;
    if (fields.size() <= startTimeIndex || fields.at(0) == "Z")
        return 0;
    return fields.at(startTimeIndex).toLongLong();
}

} // namespace

namespace ProcessOwner {

QJsonObject current()
{
    const qint64 pid = QCoreApplication::applicationPid();
    return QJsonObject{{hostKey, QSysInfo::machineHostName()},
                       {bootKey, bootId()},
                       {pidKey, pid},
                       {startedKey, QString::number(startTimeOf(pid))}};
}

State stateOf(const QJsonObject &owner)
{
    const qint64 pid = owner.value(pidKey).toVariant().toLongLong();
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
