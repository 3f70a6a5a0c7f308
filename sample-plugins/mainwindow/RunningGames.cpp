/*
 * Writes the games that are running to a JSON file, reads them back, and makes the text that tells
 * a process from a later one with the same id. load() and save() keep no state between calls.
 * load() does not look at the processes: comparing an entry's identity with a fresh
 * processIdentity() of its pid is left to the caller.
 */
#include "RunningGames.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <olauncher/PrivateFile.h>
#include <olauncher/ProcessOwner.h>

namespace RunningGames {

namespace {

const QString gamesKey = QStringLiteral("running");
const QString gameIdKey = QStringLiteral("gameId");
const QString nameKey = QStringLiteral("name");
const QString programKey = QStringLiteral("program");
const QString pidKey = QStringLiteral("pid");
const QString identityKey = QStringLiteral("identity");
const QString startedKey = QStringLiteral("started");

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
    // A missing file and one that cannot be opened look the same to the caller: no entries.
    if (!PrivateFile::open(file, QIODevice::ReadOnly))
        return entries;
    // Each step falls back to an empty value, so text that is no JSON, or has no array under the
    // key, gives an empty list and no error.
    const QJsonArray games =
        QJsonDocument::fromJson(file.readAll()).object().value(gamesKey).toArray();
    for (const QJsonValue &value : games) {
        const QJsonObject object = value.toObject();
        Entry entry;
        entry.gameId = object.value(gameIdKey).toString();
        entry.name = object.value(nameKey).toString();
        entry.program = object.value(programKey).toString();
        // Going through a variant also reads a number stored as text. Text that is no number
        // becomes 0, and the entry is dropped below.
        entry.pid = object.value(pidKey).toVariant().toLongLong();
        entry.identity = object.value(identityKey).toString();
        entry.started =
            QDateTime::fromString(object.value(startedKey).toString(), Qt::ISODateWithMs);
        // Without a positive pid and an identity an entry cannot be matched to a process. Name,
        // program and start time may be empty or invalid and do not keep it out.
        if (!entry.gameId.isEmpty() && entry.pid > 0 && !entry.identity.isEmpty())
            entries.append(entry);
    }
    return entries;
}

bool save(const QList<Entry> &entries)
{
    const QString path = filePath();
    const QString folder = QFileInfo(path).path();
    if (!PrivateFile::ensureFolder(folder))
        return false;
    QJsonArray games;
    // The list is all the file will hold, so it must name each game still to be found later; an
    // empty list writes an empty array.
    for (const Entry &entry : entries) {
        games.append(QJsonObject{{gameIdKey, entry.gameId},
                                 {nameKey, entry.name},
                                 {programKey, entry.program},
                                 {pidKey, entry.pid},
                                 {identityKey, entry.identity},
                                 {startedKey, entry.started.toString(Qt::ISODateWithMs)}});
    }
    QString error;
    if (PrivateFile::replaceWhole(path, QJsonDocument(QJsonObject{{gamesKey, games}}).toJson(),
                                  &error))
        return true;
    qWarning() << "[WINDOW] cannot keep the running games in" << path << error;
    return false;
}

QString processIdentity(qint64 pid)
{
    // A start time of 0 or less means there is no process to name. Ticks count from boot, so the
    // same pid and start time can come up again after a restart; the boot id in front keeps them
    // apart. A process started at tick 98765 gives "<boot id>/98765".
    const qint64 started = ProcessOwner::startTimeOf(pid);
    return started > 0 ? ProcessOwner::bootId() + QLatin1Char('/') + QString::number(started)
                       : QString();
}

} // namespace RunningGames
