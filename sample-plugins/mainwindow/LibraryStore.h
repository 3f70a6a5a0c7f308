#pragma once

#include "Game.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The games added by hand, kept in $XDG_DATA_HOME/orvane/library.json. The
// file is replaced as a whole (never half written), in a folder only the
// user may enter, readable by the user alone.
//
// The player's list is never lost: an entry this reader does not understand
// (a number for an id, the arguments as one text, ...) is kept as it is and
// written back unchanged, as are keys it does not know in any entry or at
// the top; and a file it cannot read, or whose shape it does not know, is
// never written over.
class LibraryStore
{
public:
    static QString filePath();

    // The games in the file; none when it does not exist. A file that
    // cannot be read or understood gives false with the reason, and from
    // then on save() refuses to touch it.
    bool load(QList<Game> *games, QString *error);
    bool save(const QList<Game> &games, QString *error);

    // Entries kept as they are, not shown.
    int keptEntryCount() const;

private:
    QJsonObject m_document;              // the file's top level, as read
    QJsonArray m_kept;                   // entries not understood
    QHash<QString, QJsonObject> m_known; // entries understood, by game id
    bool m_writable = true;
};
