#pragma once

#include "Game.h"

#include <QIcon>

// A game's cover: its chosen image, else its icon (from the icon theme, an
// absolute path or the pixmaps folders), else its initial, centred on a
// dark card. Drawn afresh at the exact device pixel size asked for, so it is
// crisp at every device pixel ratio.
QIcon coverIcon(const Game &game);
