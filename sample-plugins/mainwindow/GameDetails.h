#pragma once

#include "Game.h"
#include "PlayTimes.h"

#include <QFrame>

class QLabel;

// Beside the library: the chosen game's description (its desktop entry's
// Comment), kind, number of sessions, time played and when it was last
// played, "now" while it runs.
class GameDetails : public QFrame
{
    Q_OBJECT

public:
    explicit GameDetails(QWidget *parent = nullptr);

    // Null: no game chosen.
    void showGame(const Game *game, const PlayTimes::Played &played, bool running);

private:
    QLabel *m_name;
    QLabel *m_description;
    QLabel *m_kind;
    QLabel *m_sessions;
    QLabel *m_played;
};
