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

qint64 startTimeOf(qint64 pid)
{
    if (pid <= 0)
        return 0;
    const QByteArray stat = readSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name (field 2) may hold blanks and parentheses, so fields
    // are counted after its closing one.
    const int nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    // fields[0] is field 3 (the state); a zombie or a dead task has ended.
    constexpr int startTimeIndex = 22 - 3;
    if (fields.size() <= startTimeIndex || fields.at(0) == "Z" || fields.at(0) == "X")
        return 0;
    return fields.at(startTimeIndex).toLongLong();
}

} // namespace ProcessOwner
