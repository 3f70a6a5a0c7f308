#pragma once

#include <QString>

// The main-window plugin publishes every finished game session on the OEvent
// bus under this topic, as a QVariantMap with the keys below; the statistics
// plugin records each one in its spool.
namespace GameSessionTopic {
inline const QString finished = QStringLiteral("games/session");

inline const QString game = QStringLiteral("game");       // the game's name
inline const QString program = QStringLiteral("program"); // the program started
inline const QString started = QStringLiteral("started"); // QDateTime, UTC
// Absent, with durationMs, when the end was not seen (exitStatus "unknown").
inline const QString ended = QStringLiteral("ended");           // QDateTime, UTC
inline const QString durationMs = QStringLiteral("durationMs"); // qint64
// "normal", "crashed", "failed", or "unknown" for a game started by an
// earlier launcher: its exit status is not ours to know, and without "ended"
// it was gone before any launcher saw it end.
inline const QString exitStatus = QStringLiteral("exitStatus");
inline const QString exitCode = QStringLiteral("exitCode"); // int, for "normal"
} // namespace GameSessionTopic
