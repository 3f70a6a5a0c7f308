#include "EventRecord.h"

#include <GameSessionTopic.h>
#include <IBuriedpoint.h>
#include <SharedDefinitions.h>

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
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

QString utcText(const QVariant &value)
{
    const QDateTime time = value.toDateTime();
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

} // namespace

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
    record.insert(GameSessionTopic::program, played.value(GameSessionTopic::program).toString());
    record.insert(GameSessionTopic::started, utcText(played.value(GameSessionTopic::started)));
    // A session whose end nobody saw has neither.
    if (played.contains(GameSessionTopic::ended)) {
        record.insert(GameSessionTopic::ended, utcText(played.value(GameSessionTopic::ended)));
        // As text, like the batch: a duration is a 64-bit number.
        record.insert(GameSessionTopic::durationMs,
                      QString::number(played.value(GameSessionTopic::durationMs).toLongLong()));
    }
    const QString exitStatus = played.value(GameSessionTopic::exitStatus).toString();
    record.insert(GameSessionTopic::exitStatus, exitStatus);
    if (exitStatus == QLatin1String("normal"))
        record.insert(GameSessionTopic::exitCode, played.value(GameSessionTopic::exitCode).toInt());
    return line(record);
}
