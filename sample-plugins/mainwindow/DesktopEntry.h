#pragma once

#include "Game.h"

#include <QString>
#include <QStringList>

// A freedesktop desktop entry, read as far as a game library needs it.
struct DesktopEntry
{
    bool valid = false; // a [Desktop Entry] group with Type=Application and a usable Exec
    QString name;       // localised when the entry has the user's language
    QString comment;    // localised like the name
    QString icon;
    QString tryExec;
    QString path;        // working folder
    QStringList command; // Exec split into arguments, field codes expanded
    QStringList categories;
    bool hidden = false;
    bool noDisplay = false;
};

// Reads the entry at filePath. Field codes in Exec are expanded with no files
// or URLs to open: %f %F %u %U and the deprecated codes vanish, %i, %c and %k
// give the icon option, the name and the entry's location, %% a plain '%'.
DesktopEntry readDesktopEntry(const QString &filePath, const QString &localeName);

// Splits an Exec value into arguments by freedesktop's quoting rules for
// desktop entries; false when the quoting is broken or a field code is
// unknown or stands inside quotes.
bool splitExec(const QString &exec, const DesktopEntry &entry, const QString &filePath,
               QStringList *arguments);

// True when TryExec names nothing installed, so the entry is to be ignored.
bool tryExecMissing(const DesktopEntry &entry);

// True for the launcher's own entry (its desktop-file ID, or an Exec that
// starts this very program): the launcher is not a game of its library.
bool isLauncherEntry(const QString &desktopFileId, const DesktopEntry &entry);

// A game of the library from an entry that is shown and in the Game category.
Game gameFromEntry(const QString &desktopFileId, const DesktopEntry &entry);
