/*
 * Reads process facts from /proc: the boot id, and the parent, group, state and start time of a
 * pid. A result whose found is unset means that the process could not be read.
 */
#include "olauncher/ProcessOwner.h"

#include <QFile>
#include <QList>

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

} // namespace

namespace ProcessOwner {

QString bootId()
{
    return QString::fromLatin1(readSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")))
        .trimmed();
}

Stat statOf(qint64 pid)
{
    Stat result;
    if (pid <= 0)
        return result;
    const QByteArray stat = readSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name (field 2) may hold blanks and parentheses, so fields
    // are counted after its closing one.
    const int nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return result;
    // The +2 steps over the parenthesis and the blank after it: "7 (a) b) S 1 7" gives "S", "1",
    // "7".
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    // fields[0] is field 3 (the state).
    constexpr int parentIndex = 4 - 3;
    constexpr int groupIndex = 5 - 3;
    // Field 22 lands at index 19, so at least 20 fields are needed below.
    constexpr int startTimeIndex = 22 - 3;
    if (fields.size() <= startTimeIndex || fields.at(0).size() != 1)
        return result;
    result.found = true;
    result.state = fields.at(0).at(0);
    result.parent = fields.at(parentIndex).toLongLong();
    result.group = fields.at(groupIndex).toLongLong();
    result.startTime = fields.at(startTimeIndex).toLongLong();
    return result;
}

qint64 startTimeOf(qint64 pid)
{
    const Stat stat = statOf(pid);
    // Zero stands for no running process, which covers an unreadable entry as well as an ended
    // one.
    return stat.found && !stat.ended() ? stat.startTime : 0;
}

} // namespace ProcessOwner
