#include "GameSessions.h"

#include "GameSessionTopic.h"

#include <olauncher/OEvent.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

#include <unistd.h>

// A game's process: its own session, so the launcher's terminal and process
// group signals do not reach it, and no pipes to the launcher, so it keeps
// its output streams when the launcher is gone.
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
    void setupChildProcess() override { ::setsid(); }
};

namespace {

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
{}

GameSessions::~GameSessions()
{
    for (Session &session : m_sessions) {
        session.process->letGo();
        delete session.process;
    }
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
    }
    m_sessions.insert(
        game.id, Session{game, program.isEmpty() ? game.program : program, startedAt, process});
    if (!reason.isEmpty()) {
        finish(game.id, QStringLiteral("failed"), 0);
        const QString message =
            tr("Could not start “%1”: %2 (%3).").arg(game.name, reason, game.program);
        qWarning() << "[WINDOW] could not start:" << message;
        emit failed(game.id, message);
        return false;
    }

    const QString id = game.id;
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, id](int exitCode, QProcess::ExitStatus status) {
                finish(id,
                       status == QProcess::NormalExit ? QStringLiteral("normal")
                                                      : QStringLiteral("crashed"),
                       exitCode);
            });
    qInfo() << "[WINDOW] playing:" << game.name;
    emit started(id);
    return true;
}

void GameSessions::finish(const QString &gameId, const QString &status, int exitCode)
{
    const Session session = m_sessions.take(gameId);
    session.process->deleteLater();
    const QDateTime endedAt = QDateTime::currentDateTimeUtc();
    QVariantMap record{{GameSessionTopic::game, session.game.name},
                       {GameSessionTopic::program, session.program},
                       {GameSessionTopic::started, session.started},
                       {GameSessionTopic::ended, endedAt},
                       {GameSessionTopic::durationMs, session.started.msecsTo(endedAt)},
                       {GameSessionTopic::exitStatus, status}};
    if (status == QLatin1String("normal"))
        record.insert(GameSessionTopic::exitCode, exitCode);
    OEvent::instance()->publish(GameSessionTopic::finished, record);
    if (status != QLatin1String("failed")) {
        qInfo() << "[WINDOW] ended:"
                << QStringLiteral("%1 (%2, %3)").arg(session.game.name, status).arg(exitCode);
        emit ended(gameId);
    }
}
