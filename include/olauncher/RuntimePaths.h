#pragma once

#include "OLauncherExport.h"

#include <QString>

// Where the launcher keeps its per-user files. Each function creates the
// folder when missing and returns an empty string when it cannot.
namespace RuntimePaths {
// Log files: <data>/orvane/logs
OLAUNCHER_EXPORT QString logDirectory();
// Persistent data (statistics spool and the like): <data>/orvane
OLAUNCHER_EXPORT QString dataDirectory();
// The registry stand-in lives here: <config>/orvane
OLAUNCHER_EXPORT QString configDirectory();
// Web cache removed at each start: <cache>/orvane/webcache
OLAUNCHER_EXPORT QString webCacheDirectory();
// Private per-user folder (mode 0700, owned by this user) for the instance
// lock and the command socket. Empty when it is not safe to use.
OLAUNCHER_EXPORT QString privateRuntimeDirectory();
} // namespace RuntimePaths
