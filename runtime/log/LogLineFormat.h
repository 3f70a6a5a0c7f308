#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One log line, newline included:
// "<yyyy-MM-ddTHH:mm:ss.zzz> <level> <thread> <file>:<line> <function> | <message>"
// file is the source file's base name, "-" when unknown, as is function.
QByteArray formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &thread,
                         const QString &message);
