/*
 * Keeps the last start, the total time and the number of sessions for each game name, and stores
 * them in a JSON file. load() takes them from that file or, when it gets nothing usable there,
 * counts them anew from the sessions in the spool and saves the result. add() folds one session
 * into a history, for that recount as for any caller. The history map belongs to the caller and
 * add() changes it in memory only, so new sessions last only once save() has written them.
 */
#include "PlayHistory.h"

#include "SpoolFile.h"

#include <GameHistoryTopic.h>
#include <GameSessionTopic.h>
#include <olauncher/PrivateFile.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace PlayHistory {

namespace {

const QString gamesKey = QStringLiteral("games");

QString utcText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime utcTime(const QJsonValue &value)
{
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    // Text that is no time stays an invalid date, which add() tests for.
    return time.isValid() ? time.toUTC() : time;
}

// A Game_Session line of the spool, back in the shape it was published in.
QVariantMap sessionOfRecord(const QJsonObject &record)
{
    QVariantMap session{
        {GameSessionTopic::game, record.value(GameSessionTopic::game).toString()},
        {GameSessionTopic::started, utcTime(record.value(GameSessionTopic::started))},
        {GameSessionTopic::exitStatus, record.value(GameSessionTopic::exitStatus).toString()}};
    // Without an end there is no duration to take over either, and add() then counts the session
    // with 0 ms.
    if (record.contains(GameSessionTopic::ended)) {
        session.insert(GameSessionTopic::ended, utcTime(record.value(GameSessionTopic::ended)));
        session.insert(GameSessionTopic::durationMs,
                       // A number; text in the lines of earlier versions.
                       record.value(GameSessionTopic::durationMs).toVariant().toLongLong());
    }
    return session;
}

QVariantMap historyOfSpool(const SpoolFile &spool)
{
    QVariantMap history;
    const QMap<quint64, QByteArray> batches = spool.readBatches();
    for (const QByteArray &lines : batches) {
        for (const QByteArray &line : lines.split('\n')) {
            // The piece after the last '\n' is empty, and a line may be damaged; both parse to an
            // empty object, which has no name and is passed over like the launcher events.
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (record.value(QStringLiteral("name")).toString() == QLatin1String("Game_Session"))
                add(&history, sessionOfRecord(record));
        }
    }
    return history;
}

// Never removed: the player may want what it held.
void setAside(const QString &path)
{
    QString aside = path + QStringLiteral(".unreadable");
    // Takes the first free name, so a file set aside earlier is not lost: ".unreadable", then
    // ".unreadable-2", then ".unreadable-3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".unreadable-%1").arg(n);
    if (QFile::rename(path, aside))
        qWarning() << "[STATS] the play history could not be read; set aside as" << aside;
    else
        qWarning() << "[STATS] the play history could not be read nor set aside:" << path;
}

bool parse(const QByteArray &text, QVariantMap *history)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Only the top level decides whether the file is usable. A game with missing or odd fields is
    // still taken, with an invalid date or zeros in their place.
    if (error.error != QJsonParseError::NoError || !document.object().value(gamesKey).isObject())
        return false;
    const QJsonObject games = document.object().value(gamesKey).toObject();
    for (auto it = games.constBegin(); it != games.constEnd(); ++it) {
        const QJsonObject game = it.value().toObject();
        // playedMs is expected as text, the way save() writes it; toString() of a JSON number is
        // empty, so a number there would read as 0.
        history->insert(
            it.key(),
            QVariantMap{
                {GameHistoryTopic::lastPlayed, utcTime(game.value(GameHistoryTopic::lastPlayed))},
                {GameHistoryTopic::playedMs,
                 game.value(GameHistoryTopic::playedMs).toString().toLongLong()},
                {GameHistoryTopic::sessions, game.value(GameHistoryTopic::sessions).toInt()}});
    }
    return true;
}

} // namespace

QString filePath(const QString &statisticsFolder)
{
    return QDir(statisticsFolder).filePath(QStringLiteral("play-history.json"));
}

void add(QVariantMap *history, const QVariantMap &session)
{
    const QString name = session.value(GameSessionTopic::game).toString();
    const QDateTime started = session.value(GameSessionTopic::started).toDateTime();
    // A session without a name or a start has no place in the history, and a failed one leaves
    // everything as it was, the last start included.
    if (name.isEmpty() || !started.isValid() ||
        session.value(GameSessionTopic::exitStatus).toString() == QLatin1String("failed"))
        return;
    // This is a copy, so the changed map has to be inserted again at the end. For a new game it is
    // empty and the reads below give an invalid date and zeros.
    QVariantMap game = history->value(name).toMap();
    const QDateTime last = game.value(GameHistoryTopic::lastPlayed).toDateTime();
    // Sessions may come in any order: one started at 10:00 and added after one from 12:00 leaves
    // 12:00 as the last start.
    game.insert(GameHistoryTopic::lastPlayed, last.isValid() ? std::max(last, started) : started);
    // A negative duration would take time off the total, so it counts as 0: 60000 ms played and a
    // session of -5000 ms stay 60000. A missing duration reads as 0 too.
    const qint64 duration =
        std::max<qint64>(0, session.value(GameSessionTopic::durationMs).toLongLong());
    game.insert(GameHistoryTopic::playedMs,
                game.value(GameHistoryTopic::playedMs).toLongLong() + duration);
    game.insert(GameHistoryTopic::sessions, game.value(GameHistoryTopic::sessions).toInt() + 1);
    history->insert(name, game);
}

QVariantMap load(const QString &statisticsFolder, const SpoolFile &spool)
{
    const QString path = filePath(statisticsFolder);
    QFile file(path);
    QVariantMap history;
    if (QFileInfo::exists(path) && PrivateFile::open(file, QIODevice::ReadOnly)) {
        if (parse(file.readAll(), &history))
            return history;
        file.close();
        // Has to come before the save() below, which writes to the same path.
        setAside(path);
    }
    // Kept at once, so the spool is read for it only this once.
    history = historyOfSpool(spool);
    // The result is not needed here: save() logs a failure itself, and the history in memory
    // serves the caller either way.
    save(statisticsFolder, history);
    return history;
}

bool save(const QString &statisticsFolder, const QVariantMap &history)
{
    // An empty history still writes an empty object under "games", which parse() accepts, so the
    // next load() does not go through the spool again.
    QJsonObject games;
    for (auto it = history.constBegin(); it != history.constEnd(); ++it) {
        const QVariantMap game = it.value().toMap();
        games.insert(
            it.key(),
            QJsonObject{
                {GameHistoryTopic::lastPlayed,
                 utcText(game.value(GameHistoryTopic::lastPlayed).toDateTime())},
                // As text, like the spool's numbers: 64 bits survive any reader.
                {GameHistoryTopic::playedMs,
                 QString::number(game.value(GameHistoryTopic::playedMs).toLongLong())},
                {GameHistoryTopic::sessions, game.value(GameHistoryTopic::sessions).toInt()}});
    }
    const QString path = filePath(statisticsFolder);
    QString error;
    // The folder comes first because the file is written into it. If that step fails,
    // replaceWhole() is not called and the warning carries no error text, only the path.
    if (!PrivateFile::ensureFolder(statisticsFolder) ||
        !PrivateFile::replaceWhole(path, QJsonDocument(QJsonObject{{gamesKey, games}}).toJson(),
                                   &error)) {
        qWarning() << "[STATS] cannot keep the play history in" << path << error;
        return false;
    }
    return true;
}

} // namespace PlayHistory
