/*
 * Turns a log file into records and searches them by message. readLauncherLog() matches each text
 * line against one pattern and joins a line that does not fit to the message before it. The
 * searches scan the records in file order and leave them unchanged.
 */
#include "LauncherLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

QList<LogLine> readLauncherLog(const QString &filePath)
{
    QList<LogLine> lines;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return lines;

    static const QRegularExpression pattern(
        QStringLiteral("^(\\S+) (\\S+) (\\S+) ([^\\s:]+):(\\d+) (.*?) \\| (.*)$"));
    const QStringList texts = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &text : texts) {
        const QRegularExpressionMatch match = pattern.match(text);
        // Text before the first full line has no message to join and is dropped.
        if (!match.hasMatch()) {
            // A continuation of a message that spans lines; the file's final
            // line break leaves one empty text behind.
            if (!lines.isEmpty() && !text.isEmpty())
                lines.last().message += QLatin1Char('\n') + text;
            continue;
        }
        LogLine line;
        line.time = match.captured(1);
        line.level = match.captured(2);
        line.thread = match.captured(3);
        line.file = match.captured(4);
        line.line = match.captured(5).toInt();
        line.function = match.captured(6);
        line.message = match.captured(7);
        lines.append(line);
    }
    return lines;
}

int indexOfMessage(const QList<LogLine> &lines, const QString &prefix, int from)
{
    // A negative `from` starts at 0, and one past the end gives -1, so a caller may go on from the
    // last hit plus one.
    for (int i = qMax(0, from); i < lines.size(); ++i) {
        if (lines.at(i).message.startsWith(prefix))
            return i;
    }
    return -1;
}

QStringList messagesStartingWith(const QList<LogLine> &lines, const QString &prefix)
{
    QStringList messages;
    for (const LogLine &line : lines) {
        if (line.message.startsWith(prefix))
            messages.append(line.message);
    }
    return messages;
}

QStringList messagesContaining(const QList<LogLine> &lines, const QString &text)
{
    QStringList messages;
    for (const LogLine &line : lines) {
        if (line.message.contains(text))
            messages.append(line.message);
    }
    return messages;
}
