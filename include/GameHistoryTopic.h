#pragma once

#include <QString>

// What the statistics plugin knows of each game's play, from the sessions it
// has recorded (GameSessionTopic). It publishes the whole history on the
// OEvent bus under `history` once it has read it, after every session it
// records, and whenever anyone publishes `request` (with no value). So a
// plugin that subscribes late still gets it by asking.
//
// The value is a QVariantMap from the game's name (as in the sessions) to a
// QVariantMap with the keys below.
namespace GameHistoryTopic {
inline const QString history = QStringLiteral("games/history");
inline const QString request = QStringLiteral("games/history/request");

// QDateTime, UTC: the start of the game's latest session.
inline const QString lastPlayed = QStringLiteral("lastPlayed");
// qint64: the length of every session whose end was seen, added up.
inline const QString playedMs = QStringLiteral("playedMs");
// int: the sessions recorded; a game that failed to start adds none.
inline const QString sessions = QStringLiteral("sessions");
} // namespace GameHistoryTopic
