#pragma once

#include <QList>
#include <QString>

// One line of the launcher's log file:
//   <time> <level> <thread> <file base name>:<line> <function> | <message>
// A message that spans several lines keeps them, joined with '\n'.
struct LogLine
{
    QString time;
    QString level; // "info", "warning", ...
    QString thread;
    QString file; // base name without suffix, e.g. "main"
    int line = 0;
    QString function; // e.g. "int main(int, char**)"
    QString message;
};

// Parses a whole log file; a missing file gives an empty list.
QList<LogLine> readLauncherLog(const QString &filePath);

// Index of the first line at or after `from` whose message starts with
// `prefix`, or -1.
int indexOfMessage(const QList<LogLine> &lines, const QString &prefix, int from = 0);

// The messages of all lines whose message starts with `prefix`.
QStringList messagesStartingWith(const QList<LogLine> &lines, const QString &prefix);
// The messages of all lines whose message holds `text`.
QStringList messagesContaining(const QList<LogLine> &lines, const QString &text);
