#pragma once

#include "OLauncherExport.h"

#include <QJsonObject>

// Names the process that holds a file such as a session mark, so that
// another process (a second launcher of the same user with a runtime folder
// of its own, or the next start) can tell whether that holder still runs.
// A process id alone cannot: ids are reused. With its start time (field 22
// of /proc/<pid>/stat, clock ticks after boot, and the boot it belongs to;
// on Windows its creation time) a holder is the same process or none.
namespace ProcessOwner {

// {"host", "boot", "pid", "started"} of this process.
OLAUNCHER_EXPORT QJsonObject current();

// What /proc/<pid>/stat tells of a process (Linux). found is false when
// there is no such file or it does not read as one.
struct Stat
{
    bool found = false;
    char state = 0; // field 3: 'Z' or 'X' once it has ended
    qint64 parent = 0;
    qint64 group = 0;
    qint64 startTime = 0; // field 22, clock ticks after boot
    bool ended() const { return state == 'Z' || state == 'X'; }
};
OLAUNCHER_EXPORT Stat statOf(qint64 pid);

// When the process started (field 22 of /proc/<pid>/stat, clock ticks after
// boot; on Windows its creation time); 0 when it does not run, or has ended
// and awaits its parent.
OLAUNCHER_EXPORT qint64 startTimeOf(qint64 pid);
// This boot's id: start times of different boots never compare (empty on
// Windows, whose start times are absolute).
OLAUNCHER_EXPORT QString bootId();

enum class State {
    Running, // that very process still runs
    Gone,    // it ended (or the machine was restarted since)
    Unknown, // another machine's process (a home shared over the network), or no owner named
};
OLAUNCHER_EXPORT State stateOf(const QJsonObject &owner);

} // namespace ProcessOwner
