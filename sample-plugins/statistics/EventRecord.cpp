/*
 * Builds the JSON lines in which launcher events and game sessions are spooled. Both builders
 * start from recordHead(), add their own fields and finish in line(), so the lines share their
 * first keys and their ending. No state is kept: batch, session and time come from the caller.
 */
#include "EventRecord.h"

#include <GameSessionTopic.h>
#include <IBuriedpoint.h>
#include <SharedDefinitions.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject recordHead(quint64 batch, const QString &session, const QDateTime &time)
{
    return QJsonObject{
        // As text: JSON numbers lose 64-bit precision in most readers.
        {QStringLiteral("batch"), QString::number(batch)},
        {QStringLiteral("session"), session},
        {QStringLiteral("time"), time.toUTC().toString(Qt::ISODateWithMs)},
    };
}

QByteArray line(const QJsonObject &record)
{
    // Compact output has no line breaks of its own, and one inside a string is escaped, so a
    // record is exactly one line and a reader can split the spool at '\n'.
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

QString utcText(const QVariant &value)
{
    const QDateTime time = value.toDateTime();
    // A value that is missing or no date gives empty text. A session read back with an empty start
    // is not counted in the play history.
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

} // namespace

QString programForReport(const QString &program, const QString &home)
{
    // The user's name is often part of the home folder's path.
    const QString homeFolder = QDir::cleanPath(home);
    // With an empty home the prefix tested below would be "/", and every absolute path would come
    // out under "~". A home of "/" is left alone as well.
    if (homeFolder.isEmpty() || homeFolder == QLatin1String("/"))
        return program;
    if (program == homeFolder)
        return QStringLiteral("~");
    // The slash keeps the match to whole folder names: with the home "/home/u",
    // "/home/u/games/run.sh" becomes "~/games/run.sh", while "/home/u2/run.sh" stays as it is.
    // cleanPath() has already taken a trailing slash off the home.
    if (program.startsWith(homeFolder + QLatin1Char('/')))
        return QStringLiteral("~") + program.mid(homeFolder.size());
    return program;
}

QByteArray eventRecordLine(const LauncherEventArgs &args, quint64 batch, const QString &session,
                           const QDateTime &time)
{
    QJsonObject record = recordHead(batch, session, time);
    record.insert(QStringLiteral("event"), args.event);
    record.insert(QStringLiteral("name"), launcherEventNames.value(args.event));
    record.insert(QStringLiteral("text"), args.text);
    if (args.event != Launcher_Start_Success && args.event != Launcher_Closed)
        record.insert(QStringLiteral("detail"), args.detail);
    return line(record);
}

QByteArray gameSessionLine(const QVariantMap &played, quint64 batch, const QString &session,
                           const QDateTime &time)
{
    QJsonObject record = recordHead(batch, session, time);
    record.insert(QStringLiteral("name"), QStringLiteral("Game_Session"));
    record.insert(GameSessionTopic::game, played.value(GameSessionTopic::game).toString());
    record.insert(GameSessionTopic::program,
                  programForReport(played.value(GameSessionTopic::program).toString(),
                                   QDir::homePath()));
    record.insert(GameSessionTopic::started, utcText(played.value(GameSessionTopic::started)));
    // A session whose end nobody saw has neither.
    if (played.contains(GameSessionTopic::ended)) {
        // The end and the duration are written together, as the play history takes the presence of
        // the end as the sign that both are there.
        record.insert(GameSessionTopic::ended, utcText(played.value(GameSessionTopic::ended)));
        // A JSON number: exact up to 2^53 ms, some 285,000 years.
        record.insert(GameSessionTopic::durationMs,
                      double(played.value(GameSessionTopic::durationMs).toLongLong()));
    }
    const QString exitStatus = played.value(GameSessionTopic::exitStatus).toString();
    record.insert(GameSessionTopic::exitStatus, exitStatus);
    // The code is left out after any other end, since toInt() would turn a missing one into 0,
    // which reads like a success.
    if (exitStatus == QLatin1String("normal"))
        record.insert(GameSessionTopic::exitCode, played.value(GameSessionTopic::exitCode).toInt());
    return line(record);
}
