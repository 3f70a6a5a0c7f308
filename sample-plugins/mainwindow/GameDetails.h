#pragma once

#include "Game.h"
#include "PlayTimes.h"

#include <QFrame>

class QComboBox;
class QLabel;

// Beside the library: the chosen game's description (its desktop entry's
// Comment), kind, number of sessions, time played and when it was last
// played, "now" while it runs. The kind of a game added by hand is chosen
// here; a found game's kind is its entry's.
class GameDetails : public QFrame
{
    Q_OBJECT

public:
    explicit GameDetails(QWidget *parent = nullptr);

    // Null: no game chosen.
    void showGame(const Game *game, const PlayTimes::Played &played, bool running);

signals:
    // The player gave a game added by hand a kind; empty: none.
    void kindChosen(const QString &gameId, const QString &category);

private:
    QLabel *m_name;
    QLabel *m_description;
    QLabel *m_kindLabel = nullptr;
    QLabel *m_kind;
    QComboBox *m_kindChoice;
    QString m_gameId;
    QLabel *m_sessions;
    QLabel *m_played;
};
