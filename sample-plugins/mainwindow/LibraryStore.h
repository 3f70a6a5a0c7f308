#pragma once

#include "Game.h"

#include <QList>
#include <QString>

// The games added by hand, kept in $XDG_DATA_HOME/orvane/library.json. The
// file is replaced as a whole (never half written), in a folder only the
// user may enter, readable by the user alone.
namespace LibraryStore {
QString filePath();

// The games in the file; none when it does not exist. A file that cannot be
// read or understood gives false with the reason, and is left as it is.
bool load(QList<Game> *games, QString *error);
bool save(const QList<Game> &games, QString *error);
} // namespace LibraryStore
