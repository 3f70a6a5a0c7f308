#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

struct LauncherEventArgs;

// Spool lines: compact JSON objects ending in '\n', each with "batch" (the
// batch it is sent in), "session" (the launcher session it belongs to),
// "time" and "name".

// A launcher event: plus "event" and "text", and "detail" for the events
// whose second field the host fills (not for launch and close, which leave
// it unset).
QByteArray eventRecordLine(const LauncherEventArgs &args, quint64 batch, const QString &session,
                           const QDateTime &time);

// A finished game session as published under GameSessionTopic: name
// "Game_Session", plus the session's fields under the topic's keys; the
// program relative to "~" when it lies in the user's home folder, the
// duration a number.
QByteArray gameSessionLine(const QVariantMap &played, quint64 batch, const QString &session,
                           const QDateTime &time);

// The program's path as reported: one inside the home folder relative to
// "~" ("~/games/run.sh"), any other unchanged.
QString programForReport(const QString &program, const QString &home);
