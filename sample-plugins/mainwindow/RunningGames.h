#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// The games this user's launcher started and has not seen end, kept in
// $XDG_DATA_HOME/orvane/running-games.json, so that a launcher started
// later (after a close, a restart or a crash) finds them again. A process is
// named by its id and its identity (boot and start time), so a process id
// the system has since given to another program is not taken for the game.
namespace RunningGames {

struct Entry
{
    QString gameId;
    QString name;
    QString program;
    qint64 pid = 0;
    QString identity;
    QDateTime started; // UTC
};

QString filePath();
QList<Entry> load();
// Replaces the file as a whole; false when it could not be written.
bool save(const QList<Entry> &entries);

// "<boot id>/<start time in clock ticks>" of a live process; empty when no
// such process runs (or it has ended and awaits its parent).
QString processIdentity(qint64 pid);

} // namespace RunningGames
