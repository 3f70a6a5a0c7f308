/*
 * Reads the hand-added games from a JSON file and writes them back together with whatever it did
 * not understand. load() sorts the file into its top-level object, the entries it could turn into
 * games and the entries it could not; save() rebuilds the file from those parts and the list it is
 * given. Both work on the same members, so what load() left there decides what save() puts back. A
 * load() that fails also bars save() until a later load() succeeds.
 */
#include "LibraryStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <olauncher/PrivateFile.h>

namespace {

const QString gamesKey = QStringLiteral("games");
const QString idKey = QStringLiteral("id");
const QString nameKey = QStringLiteral("name");
const QString programKey = QStringLiteral("program");
const QString argumentsKey = QStringLiteral("arguments");
const QString coverKey = QStringLiteral("cover");
const QString categoryKey = QStringLiteral("category"); // one of the entry Categories' kinds

bool ensurePrivateFolder(const QString &folder, QString *error)
{
    if (PrivateFile::ensureFolder(folder))
        return true;
    *error = QObject::tr("Cannot create the folder %1.").arg(folder);
    return false;
}

} // namespace

QString LibraryStore::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/orvane/library.json");
}

namespace {

// A game when every field this reader uses is there with the type it
// expects; anything else is an entry to keep as it is.
bool readGame(const QJsonValue &value, Game *game)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(idKey);
    const QJsonValue name = object.value(nameKey);
    const QJsonValue program = object.value(programKey);
    const QJsonValue arguments = object.value(argumentsKey);
    const QJsonValue cover = object.value(coverKey);
    const QJsonValue category = object.value(categoryKey);
    // Absent arguments, cover or category pass and become empty below. One of the wrong type turns
    // the whole entry down, null included: an entry with "cover": null is not shown as a game but
    // kept raw by load().
    if (!id.isString() || !name.isString() || !program.isString() ||
        !(arguments.isArray() || arguments.isUndefined()) ||
        !(cover.isString() || cover.isUndefined()) ||
        !(category.isString() || category.isUndefined()))
        return false;
    game->id = id.toString();
    game->name = name.toString();
    game->program = program.toString();
    game->arguments.clear();
    for (const QJsonValue &argument : arguments.toArray()) {
        // A false from here on leaves the game partly filled, so the caller may use it only on
        // true.
        if (!argument.isString())
            return false;
        game->arguments.append(argument.toString());
    }
    game->cover = cover.toString();
    game->categories.clear();
    if (!category.toString().isEmpty())
        game->categories.append(category.toString());
    // Not stored in the file: being read from this file is what sets it.
    game->addedByHand = true;
    return !game->id.isEmpty() && !game->name.isEmpty() && !game->program.isEmpty();
}

} // namespace

bool LibraryStore::load(QList<Game> *games, QString *error)
{
    // What an earlier load left goes first, and writing stays barred until one of the successful
    // returns, so each failing return leaves save() refusing.
    games->clear();
    m_document = QJsonObject();
    m_kept = QJsonArray();
    m_known.clear();
    m_writable = false;
    QFile file(filePath());
    if (!file.exists()) {
        m_writable = true;
        return true;
    }
    if (!PrivateFile::open(file, QIODevice::ReadOnly)) {
        // Something that was no file of ours was set aside: a fresh list.
        if (!file.exists()) {
            m_writable = true;
            return true;
        }
        *error = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return false;
    }
    const QJsonValue entries = document.object().value(gamesKey);
    // A document that is an array gives an empty object() and so undefined entries; the isObject()
    // test is what turns it down. An object without "games" passes as an empty list.
    if (!document.isObject() || !(entries.isArray() || entries.isUndefined())) {
        *error =
            QObject::tr("the file does not hold a list of games in a form this launcher knows");
        return false;
    }
    m_document = document.object();
    QSet<QString> ids;
    for (const QJsonValue &value : entries.toArray()) {
        Game game;
        // The first entry with an id wins. A later one with that id goes to m_kept, because
        // m_known has room for one object per id: ids "a", "b", "a" give two games and one kept
        // entry.
        if (readGame(value, &game) && !ids.contains(game.id)) {
            ids.insert(game.id);
            m_known.insert(game.id, value.toObject());
            games->append(game);
        } else {
            m_kept.append(value);
        }
    }
    m_writable = true;
    return true;
}

bool LibraryStore::save(const QList<Game> &games, QString *error)
{
    if (!m_writable) {
        *error = QObject::tr("the file there could not be read, so it was left as it is");
        return false;
    }
    const QString path = filePath();
    if (!ensurePrivateFolder(QFileInfo(path).path(), error))
        return false;

    QJsonArray entries;
    for (const Game &game : games) {
        // What this reader does not know of an entry goes back with it.
        QJsonObject object = m_known.value(game.id);
        object.insert(idKey, game.id);
        object.insert(nameKey, game.name);
        object.insert(programKey, game.program);
        object.insert(argumentsKey, QJsonArray::fromStringList(game.arguments));
        // The object started out as the entry last read or saved, so an emptied cover has to be
        // taken out; merely not inserting it would leave the old one in the file. The category
        // below works the same way.
        if (game.cover.isEmpty())
            object.remove(coverKey);
        else
            object.insert(coverKey, game.cover);
        if (game.categories.isEmpty())
            object.remove(categoryKey);
        else
            object.insert(categoryKey, game.categories.constFirst());
        entries.append(object);
    }
    // Kept entries go after the games, so a kept duplicate still comes second on the next load and
    // does not take the place of a game in the list.
    for (const QJsonValue &kept : qAsConst(m_kept))
        entries.append(kept);
    QJsonObject document = m_document;
    document.insert(gamesKey, entries);

    if (!PrivateFile::replaceWhole(path, QJsonDocument(document).toJson(), error))
        return false;
    // Only once the write has gone through, so a failed save leaves m_known matching the file. The
    // games were appended first and in order, which is why entries.at(i) belongs to games.at(i);
    // the kept entries start at games.size() and are not reached.
    m_known.clear();
    for (int i = 0; i < games.size(); ++i)
        m_known.insert(games.at(i).id, entries.at(i).toObject());
    return true;
}

int LibraryStore::keptEntryCount() const
{
    return m_kept.size();
}
