#include "LibraryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString gamesKey = QStringLiteral("games");
const QString idKey = QStringLiteral("id");
const QString nameKey = QStringLiteral("name");
const QString programKey = QStringLiteral("program");
const QString argumentsKey = QStringLiteral("arguments");
const QString coverKey = QStringLiteral("cover");

bool ensurePrivateFolder(const QString &folder, QString *error)
{
    if (QFileInfo(folder).isDir())
        return true;
    if (!QDir().mkpath(folder)) {
        *error = QObject::tr("Cannot create the folder %1.").arg(folder);
        return false;
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

} // namespace

QString LibraryStore::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/orvane/library.json");
}

bool LibraryStore::load(QList<Game> *games, QString *error)
{
    games->clear();
    QFile file(filePath());
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        *error = parseError.error != QJsonParseError::NoError
                     ? parseError.errorString()
                     : QObject::tr("the file does not hold a library");
        return false;
    }
    const QJsonArray entries = document.object().value(gamesKey).toArray();
    for (const QJsonValue &value : entries) {
        const QJsonObject object = value.toObject();
        Game game;
        game.id = object.value(idKey).toString();
        game.name = object.value(nameKey).toString();
        game.program = object.value(programKey).toString();
        for (const QJsonValue &argument : object.value(argumentsKey).toArray())
            game.arguments.append(argument.toString());
        game.cover = object.value(coverKey).toString();
        game.addedByHand = true;
        if (!game.id.isEmpty() && !game.name.isEmpty() && !game.program.isEmpty())
            games->append(game);
    }
    return true;
}

bool LibraryStore::save(const QList<Game> &games, QString *error)
{
    const QString path = filePath();
    if (!ensurePrivateFolder(QFileInfo(path).path(), error))
        return false;

    QJsonArray entries;
    for (const Game &game : games) {
        QJsonObject object{{idKey, game.id},
                           {nameKey, game.name},
                           {programKey, game.program},
                           {argumentsKey, QJsonArray::fromStringList(game.arguments)}};
        if (!game.cover.isEmpty())
            object.insert(coverKey, game.cover);
        entries.append(object);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(QJsonObject{{gamesKey, entries}}).toJson());
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
