#pragma once

#include "Game.h"

#include <QList>
#include <QString>
#include <QStringList>

// The kinds of game the desktop entries name in Categories (freedesktop's
// categories for games, such as ArcadeGame or StrategyGame), for the
// library's filter. Main categories, toolkits and private "X-" ones say
// nothing about the game and are left out.
namespace GameCategories {

// The kinds the games have, in the order of their labels.
QStringList of(const QList<Game> &games);
// Every kind the library knows, in the order of their labels: what a game
// added by hand may be given.
QStringList known();
// What the player reads: "Arcade" for ArcadeGame.
QString label(const QString &category);

} // namespace GameCategories
