#pragma once

#include "Game.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

class GameProcess;

// Starts games and follows them until they end: until the last process of
// the game has ended, not only the one the launcher started (a start script
// or a compatibility layer that starts the real game and ends at once). A
// game runs in a session of its own with the launcher's environment, less
// what the launcher set for itself, and outlives the launcher. Every session that ends, or fails to
// start, is published for the statistics plugin.
//
// A game that outlives the launcher stays in RunningGames' file; the next
// launcher follows it to its end, or publishes its session with an unknown
// end when the game is already gone.
class GameSessions : public QObject
{
    Q_OBJECT

public:
    explicit GameSessions(QObject *parent = nullptr);
    // Games still running are let go, not stopped.
    ~GameSessions() override;

    // False when the game is already running or could not be started; the
    // reason then comes with failed().
    bool play(const Game &game);
    bool isRunning(const QString &gameId) const;
    // Its program is there (whether it can run is found out by Play).
    static bool isInstalled(const Game &game);

signals:
    void started(const QString &gameId);
    void ended(const QString &gameId);
    // message: for the player; detail: the program and the system's reason.
    void failed(const QString &gameId, const QString &message, const QString &detail);

private:
    struct Session
    {
        Game game;
        QString program;
        QDateTime started;
        GameProcess *process = nullptr; // started by this launcher
        QObject *watch = nullptr;       // else followed from an earlier one
        qint64 pid = 0;
        QString identity;
        // How the first process ended ("unknown" for one an earlier
        // launcher started), told when the last one has.
        QString endStatus;
        int exitCode = 0;
    };

    void followEarlierGames();
    // The first process has ended: the session ends with the game's last.
    void followTheRest(const QString &gameId);
    QObject *lookForTheRest(const QString &gameId);
    void finish(const QString &gameId, const QString &status, int exitCode);
    // "lost": the game was gone before a launcher saw it end.
    void publish(const Session &session, const QString &status, int exitCode);
    void keepRunningGames() const;

    QHash<QString, Session> m_sessions;
};
