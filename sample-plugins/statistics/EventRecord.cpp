#include "EventRecord.h"

#include <IBuriedpoint.h>
#include <SharedDefinitions.h>

#include <QJsonDocument>
#include <QJsonObject>

QByteArray eventRecordLine(const LauncherEventArgs &args, quint64 batch, const QDateTime &time)
{
    QJsonObject record{
        // As text: JSON numbers lose 64-bit precision in most readers.
        {QStringLiteral("batch"), QString::number(batch)},
        {QStringLiteral("time"), time.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("event"), args.event},
        {QStringLiteral("name"), launcherEventNames.value(args.event)},
        {QStringLiteral("text"), args.text},
    };
    if (args.event != Launcher_Start_Success && args.event != Launcher_Closed)
        record.insert(QStringLiteral("detail"), args.detail);
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}
