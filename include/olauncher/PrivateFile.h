#pragma once

#include "OLauncherExport.h"

#include <QIODevice>
#include <QString>

class QFile;

// The files the launcher and its plugins keep (log, stores, notes, spool,
// marks) are used only where their path names a regular file of this user's.
// A link there is never followed, and a FIFO or a device never blocks the
// caller. Anything else found at such a path (a link, a FIFO, a folder, a
// socket, a device, another user's file) is renamed aside, never removed, to
// "<path>.set-aside" (or "<path>.set-aside-2", ...), with a warning that
// names the path, what stood there and where it went; a link's target is
// left untouched.
namespace PrivateFile {

// Opens file (at its fileName()) as QFile::open(mode) would, the descriptor
// close-on-exec. A file it creates is 0600; an existing one open to others
// is narrowed to 0600. A mode that writes makes a fresh file where something
// else was set aside; a read-only mode then finds nothing. False when there
// is no usable file (errno tells why, unless something was set aside).
// With setAsideNote, the warning is put there instead of logged: for the log
// itself, whose messages would come back to it.
OLAUNCHER_EXPORT bool open(QFile &file, QIODevice::OpenMode mode, QString *setAsideNote = nullptr);

// For a writer that replaces the file whole (QSaveFile, a rename over it):
// sets aside whatever at path is not a regular file of this user's, so the
// replacement neither writes through a link nor silently destroys what the
// user made. True when path is now free or such a file.
OLAUNCHER_EXPORT bool prepareToReplace(const QString &path);

// Creates the folder (and missing parents) and makes it readable by this
// user only (0700), also when an earlier version left it open.
OLAUNCHER_EXPORT bool ensureFolder(const QString &path);

} // namespace PrivateFile
