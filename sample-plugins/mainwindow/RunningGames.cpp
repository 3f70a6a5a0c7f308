#include "RunningGames.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <olauncher/PrivateFile.h>

namespace RunningGames {

namespace {

const QString gamesKey = QStringLiteral("running");
const QString gameIdKey = QStringLiteral("gameId");
const QString nameKey = QStringLiteral("name");
const QString programKey = QStringLiteral("program");
const QString pidKey = QStringLiteral("pid");
const QString identityKey = QStringLiteral("identity");
const QString startedKey = QStringLiteral("started");

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

} // namespace

QString filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/orvane/running-games.json");
}

QList<Entry> load()
{
    QList<Entry> entries;
    QFile file(filePath());
    if (!PrivateFile::open(file, QIODevice::ReadOnly))
        return entries;
    const QJsonArray games =
        QJsonDocument::fromJson(file.readAll()).object().value(gamesKey).toArray();
    for (const QJsonValue &value : games) {
        const QJsonObject object = value.toObject();
        Entry entry;
        entry.gameId = object.value(gameIdKey).toString();
        entry.name = object.value(nameKey).toString();
        entry.program = object.value(programKey).toString();
        entry.pid = object.value(pidKey).toVariant().toLongLong();
        entry.identity = object.value(identityKey).toString();
        entry.started =
            QDateTime::fromString(object.value(startedKey).toString(), Qt::ISODateWithMs);
        if (!entry.gameId.isEmpty() && entry.pid > 0 && !entry.identity.isEmpty())
            entries.append(entry);
    }
    return entries;
}

bool save(const QList<Entry> &entries)
{
    const QString path = filePath();
    const QString folder = QFileInfo(path).path();
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QJsonArray games;
    for (const Entry &entry : entries) {
        games.append(QJsonObject{{gameIdKey, entry.gameId},
                                 {nameKey, entry.name},
                                 {programKey, entry.program},
                                 {pidKey, entry.pid},
                                 {identityKey, entry.identity},
                                 {startedKey, entry.started.toString(Qt::ISODateWithMs)}});
    }
    QSaveFile file(path);
    if (!PrivateFile::prepareToReplace(path) || !file.open(QIODevice::WriteOnly)) {
        qWarning() << "[WINDOW] cannot keep the running games in" << path << file.errorString();
        return false;
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(QJsonObject{{gamesKey, games}}).toJson());
    return file.commit();
}

QString processIdentity(qint64 pid)
{
    if (pid <= 0)
        return QString();
    const QByteArray stat = readSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The name in brackets may hold blanks and brackets; the fields after
    // its last ')' are plain: state is the first, the start time the 20th.
    const int afterName = stat.lastIndexOf(')');
    if (afterName < 0)
        return QString();
    const QList<QByteArray> fields = stat.mid(afterName + 2).split(' ');
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return QString();
    const QByteArray boot =
        readSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed();
    return QString::fromLatin1(boot + '/' + fields.at(19));
}

} // namespace RunningGames
