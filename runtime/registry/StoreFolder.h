#pragma once

#include <QString>

// The registry store's folder and file on disk: private to the user, and
// replaced whole so that no reader or crash ever meets a half-written file.
namespace StoreFolder {

// "<config>/orvane/registry.ini", its folder created (or narrowed) to 0700.
// Empty, with a warning, when there is no usable folder.
QString storePath();

// A store being changed goes through the scratch file "<path>.new" beside it:
// prepareScratch copies the store into it (mode 0600) for QSettings to edit
// and returns its path, commitScratch flushes it to disk and renames it over
// the store. One process at a time, under the store's lock. A store made
// read-only is left alone. Empty or false, with a warning, when the store is
// not replaced; the scratch file is then removed.
QString prepareScratch(const QString &path);
bool commitScratch(const QString &path);

// QSettings' own lock of the scratch file, which it takes while it writes.
QString scratchLockPath(const QString &path);

} // namespace StoreFolder
