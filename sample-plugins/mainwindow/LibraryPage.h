#pragma once

#include "Game.h"
#include "LibraryStore.h"

#include <QList>
#include <QVariantMap>
#include <QWidget>

class GameSessions;
class LibraryScanner;
class PlayTimes;
class QComboBox;
class QFileSystemWatcher;
class GameDetails;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

// The library: the games the desktop knows and those added by hand, as
// tiles with their covers that grow with the window. Play (button,
// double-click, Enter or the game menu) starts the current game; a tile says
// when its game runs, and when it was last played and for how long. The
// games can be searched, narrowed to a kind and sorted.
class LibraryPage : public QWidget
{
    Q_OBJECT

public:
    explicit LibraryPage(QWidget *parent = nullptr);

    // Reads the library afresh: the file of games added by hand at once, the
    // desktop entries a few at a time.
    void reload();
    // Starts the game with this name (case aside) or desktop-file ID, once
    // the library is read; a notice says when the library has no such game.
    void playNamed(const QString &nameOrId);
    // A short line above the games that goes away by itself.
    void showNotice(const QString &text);
    // Room for the window's own controls at the end of the header row.
    void addHeaderWidget(QWidget *widget);
    void focusGames();

    enum class SortOrder { Name, LastPlayed, MostPlayed };

signals:
    void gameStarted(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scanFinished(const QList<Game> &found);
    void watchApplicationFolders();
    QWidget *buildFilterRow();
    QWidget *buildNoMatch();
    // Shows the tiles whose name holds the search text, of the kind chosen.
    void applySearch();
    // Back to every game: the search emptied, every kind shown.
    void clearSearch();
    void rebuildTiles();
    void rebuildCategories();
    QList<const Game *> sortedGames() const;
    // Tiles as wide as the window allows: whole columns, no gap at the right.
    void fitTiles();
    // What the library shows, in order, for the log; once per change.
    void logTiles();
    void updateTile(const QString &gameId);
    void updateButtons();
    void playCurrent();
    void play(const Game &game);
    void addGame();
    void editCurrent();
    void removeCurrent();
    void giveKind(const QString &gameId, const QString &category);
    // Puts back the game Remove took out last, where it was.
    void undoRemove();
    void showGameMenu(const QPoint &position);
    // A game that crashed or quit with an error soon after its start, in a
    // player's words; the program and how it ended behind "Show Details".
    void noticeEndedGame(const QVariantMap &session);
    void showFailure(const QString &title, const QString &message,
                     const QString &detail = QString());
    bool saveAddedByHand();
    const Game *currentGame() const;
    const Game *gameWithId(const QString &id) const;
    QListWidgetItem *tileOf(const QString &gameId) const;

    QList<Game> m_found;       // from desktop entries
    QList<Game> m_addedByHand; // from the library file
    QStringList m_playWhenRead;
    LibraryStore m_store;
    GameSessions *m_sessions = nullptr;
    PlayTimes *m_playTimes = nullptr;
    LibraryScanner *m_scanner = nullptr;
    QString m_loggedTiles;
    QTimer *m_logTilesSoon = nullptr;

    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_rescanSoon = nullptr;
    QProgressBar *m_scanProgress = nullptr;
    QLineEdit *m_search = nullptr;
    QWidget *m_categoryChoice = nullptr;
    QComboBox *m_category = nullptr;
    QComboBox *m_sort = nullptr;
    QPushButton *m_play = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_remove = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_lastInHeader = nullptr;
    QWidget *m_noticeRow = nullptr;
    QLabel *m_notice = nullptr;
    QPushButton *m_undo = nullptr;
    Game m_removed;
    int m_removedAt = 0;
    QTimer *m_noticeTimer = nullptr;
    QStackedWidget *m_stack = nullptr;
    QListWidget *m_games = nullptr;
    QLabel *m_empty = nullptr;
    GameDetails *m_details = nullptr; // the chosen game's facts, beside the tiles
    QWidget *m_noMatch = nullptr; // the search hides every game
    QLabel *m_noMatchText = nullptr;
};
