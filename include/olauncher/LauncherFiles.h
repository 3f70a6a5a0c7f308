#pragma once

#include "OLauncherExport.h"
#include "PrivateFile.h"

#include <QString>
#include <QVector>

// Every path the launcher, its runtime library and its sample plugins open,
// create, lock, bind or remove in their own folders, the files Qt opens on
// their behalf (QSettings' scratch copies and lock files) included. Each goes
// through PrivateFile's gate before anything that could block on it. The
// README's Files section and the tests are made from this one list: a path
// used without an entry here fails them.
namespace LauncherFiles {

// The launcher's own folders, under the XDG base folders.
enum class Folder {
    Runtime, // $XDG_RUNTIME_DIR/orvane (or its stand-in)
    Config,  // $XDG_CONFIG_HOME/orvane
    Data,    // $XDG_DATA_HOME/orvane
    Cache,   // $XDG_CACHE_HOME/orvane
};

// Who opens it, so a test knows which real plugin to load.
enum class User { Host, Runtime, MainWindow, Statistics };

// When a launch touches it.
enum class Touched {
    EveryLaunch, // every primary launch that starts and ends
    Rotation,    // when the log outgrows its size and is rotated
    Writing,     // only when its owner writes a change
    // A folder the private-folder checks look at and refuse (never set
    // aside) when it is not a private folder of this user's.
    FolderCheck,
};

// Where the path is used at all.
enum class System {
    Every,
    Windows, // a stand-in for what POSIX systems do otherwise (flock on the store)
};

struct Entry
{
    // Relative to the folder. <lock> and <server> stand for the configured
    // InstanceLockName and CommandServerName, <n> for a number, <id> for a
    // name made at run time (a session, a temporary file Qt makes with
    // O_EXCL, a claimant).
    const char *name;
    Folder folder;
    PrivateFile::Shape shape;
    User user;
    Touched touched;
    // What the launcher does with it, for the README.
    const char *use;
    System system = System::Every;
};

OLAUNCHER_EXPORT const QVector<Entry> &entries();

// Whether this system's launcher uses the entry's path.
OLAUNCHER_EXPORT bool usedHere(const Entry &entry);

// The name with <lock> and <server> filled in from the configuration in use
// and <n> with n.
OLAUNCHER_EXPORT QString fileName(const Entry &entry, const QString &lockName,
                                  const QString &serverName, int n = 1);

// Whether a name (relative to the folder) is one of that folder's entries
// used here,
// a folder on the way to one, or something the gate set aside from one.
OLAUNCHER_EXPORT bool isListed(Folder folder, const QString &relativeName,
                               const QString &lockName, const QString &serverName);

} // namespace LauncherFiles
