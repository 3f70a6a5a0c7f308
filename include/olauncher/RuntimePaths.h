#pragma once

#include "OLauncherExport.h"

#include <QString>

// Where the launcher keeps its per-user files. Each function creates the
// folder when missing and returns an empty string when it cannot. The
// launcher's own folders are made readable by this user only (0700), also
// when an earlier version left them open.
namespace RuntimePaths {
// Log files: <data>/orvane/logs
OLAUNCHER_EXPORT QString logDirectory();
// Persistent data (statistics spool and the like): <data>/orvane
OLAUNCHER_EXPORT QString dataDirectory();
// The registry stand-in lives here: <config>/orvane
OLAUNCHER_EXPORT QString configDirectory();
// Web cache removed at each start: <cache>/orvane/webcache
OLAUNCHER_EXPORT QString webCacheDirectory();
// Private per-user folder (mode 0700, owned by this user, not a link, in a
// folder no other user can rename it out of) for the instance lock and the
// command socket: $XDG_RUNTIME_DIR/orvane, or /tmp/orvane-<uid> without
// XDG_RUNTIME_DIR. When that folder is refused, <cache>/orvane/runtime,
// checked the same way, takes its place, and stays in use while it exists so
// every launch finds the same lock. The log says which folder is used and
// why. Empty when none is safe to use.
OLAUNCHER_EXPORT QString privateRuntimeDirectory();
// The folder privateRuntimeDirectory() would choose, when it is already there
// and passes its checks; creates nothing and logs nothing, so it may be asked
// before the log and the application object exist. Empty otherwise, and on
// Windows.
OLAUNCHER_EXPORT QString existingPrivateRuntimeDirectory();
// The instance lock's file name in that folder, for the configured lock
// name: encoded so that it can only ever name a file inside the folder,
// never a path elsewhere.
OLAUNCHER_EXPORT QString instanceLockFileName(const QString &lockName);
} // namespace RuntimePaths
