#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

class SpoolFile;

// Each game's play, added up from its recorded sessions, in the shape
// GameHistoryTopic publishes: the game's name to its last start, its time
// played and its number of sessions. Kept in <statistics folder>/
// play-history.json, because the spool gives its lines away to the collector.
namespace PlayHistory {

QString filePath(const QString &statisticsFolder);

// Adds one session (a GameSessionTopic map) to history. A start that failed
// is no play; a session whose end nobody saw counts with no time.
void add(QVariantMap *history, const QVariantMap &session);

// The history in the file. Where there is none yet, the one the game
// sessions still in the spool give, which is then kept in the file. A file
// that cannot be read is set aside, with a warning, and the spool's history
// takes its place.
QVariantMap load(const QString &statisticsFolder, const SpoolFile &spool);
bool save(const QString &statisticsFolder, const QVariantMap &history);

} // namespace PlayHistory
