/*
 * Turns one Qt message and its context into a single UTF-8 log line, with fallbacks so that each
 * field before the message is filled even when the context is empty.
 */
#include "LogLineFormat.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

QLatin1String levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QLatin1String("debug");
    case QtInfoMsg:
        return QLatin1String("info");
    case QtWarningMsg:
        return QLatin1String("warning");
    case QtCriticalMsg:
        return QLatin1String("critical");
    case QtFatalMsg:
        return QLatin1String("fatal");
    }
    // A type outside the cases above is logged as debug rather than with an empty level.
    return QLatin1String("debug");
}

} // namespace

QByteArray formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &thread,
                         const QString &message)
{
    // Qt leaves file and function null when a build records no context, hence the null test before
    // the dereference. Only the last suffix goes: "src/a.b.cpp" gives "a.b".
    const QString file = context.file && *context.file
                             ? QFileInfo(QString::fromUtf8(context.file)).completeBaseName()
                             : QStringLiteral("-");
    const QString function = context.function && *context.function
                                 ? QString::fromUtf8(context.function)
                                 : QStringLiteral("-");
    const QString line =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
        QLatin1Char(' ') + levelName(type) + QLatin1Char(' ') + thread + QLatin1Char(' ') + file +
        QLatin1Char(':') + QString::number(context.line) + QLatin1Char(' ') + function +
        QStringLiteral(" | ") + message + QLatin1Char('\n');
    return line.toUtf8();
}
