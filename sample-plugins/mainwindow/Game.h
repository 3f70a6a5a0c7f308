#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// One game of the library: what to show and how to start it.
struct Game
{
    QString id;   // desktop-file ID ("foo.desktop") or "manual:<uuid>"
    QString name; // shown on the tile, and what orvane://play/<name> names
    QString description; // the desktop entry's Comment; empty for a game added by hand
    QString program;
    QStringList arguments;
    QString workingDirectory; // empty: the program's default
    QString icon;             // theme icon name or absolute path
    QString cover;            // image chosen for a game added by hand
    QStringList categories;   // the entry's Categories, for the library's filter
    bool addedByHand = false;
};

Q_DECLARE_METATYPE(Game)
