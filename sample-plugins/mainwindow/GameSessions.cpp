#include "GameSessions.h"

#include "GameProcessTree.h"
#include "GameSessionTopic.h"
#include "RunningGames.h"

#include <olauncher/OEvent.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <utility>

// A game's first process: the leader of the game's processes (see
// GameProcessTree), and no pipes to the launcher, so it keeps its output
// streams when the launcher is gone.
class GameProcess : public QProcess
{
public:
    using QProcess::QProcess;

    // QProcess ends its process on destruction; a game must survive.
    void letGo()
    {
        disconnect(this, nullptr, nullptr, nullptr);
        setProcessState(QProcess::NotRunning);
    }

protected:
    void setupChildProcess() override { GameProcessTree::becomeLeader(); }
};

namespace {

// Once the first process has ended, how often the rest of the game is
// looked for: a session's end is known within this.
constexpr int kLookForTheRestMs = 250;

// Tells when a process that is not our child ends: its pidfd becomes
// readable; without pidfds, a look at the process every second.
class ProcessWatch : public QObject
{
public:
    ProcessWatch(qint64 pid, const QString &identity, std::function<void()> ended, QObject *parent)
        : QObject(parent)
        , m_ended(std::move(ended))
    {
        m_fd = GameProcessTree::openEndNotice(pid);
        // Checked after the pidfd is open, so it cannot name a newer process.
        if (RunningGames::processIdentity(pid) != identity) {
            QTimer::singleShot(0, this, [this] { end(); });
        } else if (m_fd >= 0) {
            auto *notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
                notifier->setEnabled(false);
                end();
            });
        } else {
            auto *timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [this, pid, identity, timer] {
                if (RunningGames::processIdentity(pid) != identity) {
                    timer->stop();
                    end();
                }
            });
            timer->start(1000);
        }
    }
    ~ProcessWatch() override { GameProcessTree::closeEndNotice(m_fd); }

private:
    void end()
    {
        if (m_ended)
            std::exchange(m_ended, nullptr)();
    }

    std::function<void()> m_ended;
    int m_fd = -1;
};

// What the launcher put into its own environment is not the game's.
QProcessEnvironment gameEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"QTWEBENGINEPROCESS_PATH", "QTWEBENGINE_REMOTE_DEBUGGING", "DESKTOP_STARTUP_ID"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// A desktop starts a program in the entry's Path, else in the home folder; a
// game added by hand starts beside its program, where games keep their data.
QString workingDirectory(const Game &game, const QString &program)
{
    if (!game.workingDirectory.isEmpty())
        return game.workingDirectory;
    if (game.addedByHand)
        return QFileInfo(program).absolutePath();
    return QDir::homePath();
}

QString resolvedProgram(const QString &program)
{
    if (program.contains(QLatin1Char('/')))
        return QFileInfo(QDir::home(), QDir::fromNativeSeparators(program)).absoluteFilePath();
    return QStandardPaths::findExecutable(program);
}

} // namespace

GameSessions::GameSessions(QObject *parent)
    : QObject(parent)
{
    followEarlierGames();
}

// The file of running games stays as it is: the next launcher follows them.
GameSessions::~GameSessions()
{
    for (Session &session : m_sessions) {
        if (session.process) {
            session.process->letGo();
            delete session.process;
        }
    }
}

void GameSessions::followEarlierGames()
{
    QList<Session> gone;
    const QList<RunningGames::Entry> earlier = RunningGames::load();
    for (const RunningGames::Entry &entry : earlier) {
        if (m_sessions.contains(entry.gameId))
            continue;
        Session session;
        session.game.id = entry.gameId;
        session.game.name = entry.name;
        session.program = entry.program;
        session.started = entry.started;
        session.pid = entry.pid;
        session.identity = entry.identity;
        session.endStatus = QStringLiteral("unknown");
        const QString id = entry.gameId;
        if (RunningGames::processIdentity(entry.pid) == entry.identity) {
            session.watch = new ProcessWatch(entry.pid, entry.identity,
                                             [this, id] { followTheRest(id); }, this);
        } else if (GameProcessTree::anyRunning(entry.pid)) {
            // Its first process has ended, the rest of the game runs on.
            session.watch = lookForTheRest(id);
        } else {
            gone.append(session);
            continue;
        }
        m_sessions.insert(id, session);
        qInfo() << "[WINDOW] following:" << entry.name;
    }
    if (gone.isEmpty())
        return;
    keepRunningGames();
    // Published from the event loop, once every plugin is up to hear it.
    QTimer::singleShot(0, this, [this, gone] {
        for (const Session &session : gone)
            publish(session, QStringLiteral("lost"), 0);
    });
}

void GameSessions::keepRunningGames() const
{
    QList<RunningGames::Entry> entries;
    for (const Session &session : m_sessions) {
        if (session.pid > 0)
            entries.append({session.game.id, session.game.name, session.program, session.pid,
                            session.identity, session.started});
    }
    RunningGames::save(entries);
}

bool GameSessions::isInstalled(const Game &game)
{
    const QString program = resolvedProgram(game.program);
    return !program.isEmpty() && QFileInfo::exists(program);
}

bool GameSessions::isRunning(const QString &gameId) const
{
    return m_sessions.contains(gameId);
}

bool GameSessions::play(const Game &game)
{
    if (isRunning(game.id))
        return false;
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    const QString program = resolvedProgram(game.program);
    QString reason;
    if (program.isEmpty())
        reason = tr("the program was not found on the search path");
    else if (!QFileInfo(program).exists())
        reason = tr("the file does not exist");
    else if (!QFileInfo(program).isExecutable() || QFileInfo(program).isDir())
        reason = tr("the file is not an executable program");

    auto *process = new GameProcess;
    qint64 pid = 0;
    if (reason.isEmpty()) {
        process->setProgram(program);
        process->setArguments(game.arguments);
        process->setWorkingDirectory(workingDirectory(game, program));
        process->setProcessEnvironment(gameEnvironment());
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->setStandardInputFile(QProcess::nullDevice());
        process->start();
        if (!process->waitForStarted(10000))
            reason = process->errorString();
        else
            pid = process->processId();
    }
    m_sessions.insert(game.id, Session{game, program.isEmpty() ? game.program : program, startedAt,
                                       process, nullptr, pid, RunningGames::processIdentity(pid)});
    if (!reason.isEmpty()) {
        finish(game.id, QStringLiteral("failed"), 0);
        const QString detail =
            tr("Could not start “%1”: %2 (%3).").arg(game.name, reason, game.program);
        qWarning() << "[WINDOW] could not start:" << detail;
        // The player gets what to do; the system's words go to the details.
        const QString message =
            isInstalled(game)
                ? tr("“%1” could not be started. Its installation may be incomplete: try "
                     "installing it again.")
                      .arg(game.name)
                : tr("“%1” is not installed: its program is not on this computer.").arg(game.name);
        emit failed(game.id, message, detail);
        return false;
    }

    const QString id = game.id;
    // The first process's end is the session's status; the session itself
    // ends with the game's last process.
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, id](int exitCode, QProcess::ExitStatus status) {
                if (!m_sessions.contains(id))
                    return;
                Session &session = m_sessions[id];
                session.endStatus = status == QProcess::NormalExit ? QStringLiteral("normal")
                                                                   : QStringLiteral("crashed");
                session.exitCode = exitCode;
                followTheRest(id);
            });
    keepRunningGames();
    qInfo() << "[WINDOW] playing:" << game.name;
    emit started(id);
    return true;
}

void GameSessions::followTheRest(const QString &gameId)
{
    if (!m_sessions.contains(gameId))
        return;
    Session &session = m_sessions[gameId];
    if (session.watch)
        session.watch->deleteLater();
    session.watch = nullptr;
    if (!GameProcessTree::anyRunning(session.pid)) {
        // Copies: finish() takes the session away.
        const QString status = session.endStatus;
        finish(gameId, status, session.exitCode);
        return;
    }
    qInfo() << "[WINDOW] first process ended, the game runs on:" << session.game.name;
    session.watch = lookForTheRest(gameId);
}

QObject *GameSessions::lookForTheRest(const QString &gameId)
{
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, gameId, timer] {
        const Session session = m_sessions.value(gameId);
        if (GameProcessTree::anyRunning(session.pid))
            return;
        timer->stop();
        finish(gameId, session.endStatus, session.exitCode);
    });
    timer->start(kLookForTheRestMs);
    return timer;
}

void GameSessions::finish(const QString &gameId, const QString &status, int exitCode)
{
    const Session session = m_sessions.take(gameId);
    if (session.process)
        session.process->deleteLater();
    if (session.watch)
        session.watch->deleteLater();
    if (session.pid > 0)
        keepRunningGames();
    publish(session, status, exitCode);
    if (status != QLatin1String("failed")) {
        qInfo() << "[WINDOW] ended:"
                << QStringLiteral("%1 (%2, %3)").arg(session.game.name, status).arg(exitCode);
        emit ended(gameId);
    }
}

void GameSessions::publish(const Session &session, const QString &status, int exitCode)
{
    const QDateTime endedAt = QDateTime::currentDateTimeUtc();
    // A game gone while no launcher followed it ended at a time unknown.
    const bool endSeen = status != QLatin1String("lost");
    QVariantMap record{
        {GameSessionTopic::game, session.game.name},
        {GameSessionTopic::program, session.program},
        {GameSessionTopic::started, session.started},
        {GameSessionTopic::exitStatus, endSeen ? status : QStringLiteral("unknown")}};
    if (endSeen) {
        record.insert(GameSessionTopic::ended, endedAt);
        record.insert(GameSessionTopic::durationMs, session.started.msecsTo(endedAt));
    }
    if (status == QLatin1String("normal"))
        record.insert(GameSessionTopic::exitCode, exitCode);
    OEvent::instance()->publish(GameSessionTopic::finished, record);
}
