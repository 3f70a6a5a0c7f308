#pragma once

#include "OLauncherExport.h"

#include <QIODevice>
#include <QString>

class QFile;

// The gate every path of the launcher and its plugins goes through (the list
// of them is LauncherFiles.h). Each path is used only where it names what
// the launcher expects there (a regular file, a socket, a folder) of this
// user's; a regular file must also be readable by its owner. A link there is
// never followed, and a FIFO or a device never blocks the caller. Anything
// else found at such a path (a link, a FIFO, a folder, a socket, a device,
// another user's file, a file of mode 000) is renamed aside, never removed,
// to "<path>.set-aside" (or "<path>.set-aside-2", ...), with a warning that
// names the path, what stood there and where it went, and is never opened
// again; a link's target is left untouched. Only what the gate looked at is
// moved: something another launch put in its place meanwhile stays.
namespace PrivateFile {

enum class Shape { RegularFile, Socket, Folder };

// Opens file (at its fileName()) as QFile::open(mode) would, the descriptor
// close-on-exec. A file it creates is 0600; an existing one open to others
// is narrowed to 0600. A mode that writes makes a fresh file where something
// else was set aside; a read-only mode then finds nothing. False when there
// is no usable file (errno tells why, unless something was set aside).
// With setAsideNote, the warning is put there instead of logged: for the log
// itself, whose messages would come back to it.
OLAUNCHER_EXPORT bool open(QFile &file, QIODevice::OpenMode mode, QString *setAsideNote = nullptr);

// open() for a caller that keeps the bare descriptor (a lock, a note written
// from a crash handler): close-on-exec, -1 when there is no usable file. On
// POSIX systems only; elsewhere always -1.
OLAUNCHER_EXPORT int openDescriptor(const QString &path, QIODevice::OpenMode mode,
                                    QString *setAsideNote = nullptr);

// Before anything else opens, binds or locks path (QSettings, QLockFile, a
// socket's bind, a rename over it): sets aside whatever stands there that is
// not `shape` of this user's. True when path is now free or holds that.
// setAsideNote as for open().
OLAUNCHER_EXPORT bool clearWay(const QString &path, Shape shape = Shape::RegularFile,
                               QString *setAsideNote = nullptr);

// Removes the launcher's own file at path; anything else there is set aside
// instead, never removed. True when path is free afterwards.
OLAUNCHER_EXPORT bool removeOwn(const QString &path, QString *setAsideNote = nullptr);

// For a writer that replaces the file whole (QSaveFile, a rename over it):
// sets aside whatever at path is not a regular file of this user's, so the
// replacement neither writes through a link nor silently destroys what the
// user made. True when path is now free or such a file.
OLAUNCHER_EXPORT bool prepareToReplace(const QString &path);

// Writes bytes as the whole new content of the file at path, atomically
// (QSaveFile): a reader sees the old file or the new one, never a part. The
// way is cleared first as prepareToReplace() does; the file is 0600. False,
// with *error set when given, when the file could not be written.
OLAUNCHER_EXPORT bool replaceWhole(const QString &path, const QByteArray &bytes,
                                   QString *error = nullptr);

// Creates the folder (and missing parents) and makes it readable by this
// user only (0700), also when an earlier version left it open.
OLAUNCHER_EXPORT bool ensureFolder(const QString &path);

} // namespace PrivateFile
