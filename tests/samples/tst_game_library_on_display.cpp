// The real launcher with the sample plugins on a private Xvfb display, with a
// library made of desktop entries in the sandbox's XDG data folder: a game
// starts once from the keyboard, from a forwarded link and from the link it
// was launched with, runs and ends; a game whose program is missing says so.
#include "GameFixture.h"
#include "LauncherSandbox.h"
#include "SampleLauncherOnDisplay.h"
#include "VirtualDisplay.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <unistd.h>

class GameLibraryOnDisplayTest : public QObject
{
    Q_OBJECT

private slots:
    void playsTheGameOnce_data();
    void playsTheGameOnce();
    void aMissingProgramIsNamed();
    void theGameOutlivesTheLauncher();
};

namespace {

constexpr uint32_t returnKey = 0xff0d;

// Star Harbor (first in the library) is a script; Vanished Game's program does not exist.
QString prepareLibrary(LauncherSandbox &sandbox, const GameFixture &games)
{
    const QString script = games.writeScript(QStringLiteral("star-harbor"));
    const QString system = sandbox.root() + QStringLiteral("/system-data");
    QDir().mkpath(system);
    sandbox.setEnvironmentVariable(QStringLiteral("XDG_DATA_DIRS"), system);
    const bool written =
        GameFixture::writeDesktopEntry(sandbox.dataHome(), QStringLiteral("star-harbor.desktop"),
                                       {QStringLiteral("Name=Star Harbor"),
                                        QStringLiteral("Exec=") + script,
                                        QStringLiteral("Categories=Game;")}) &&
        GameFixture::writeDesktopEntry(sandbox.dataHome(), QStringLiteral("broken.desktop"),
                                       {QStringLiteral("Name=Vanished Game"),
                                        QStringLiteral("Exec=/no/such/game --go"),
                                        QStringLiteral("Categories=Game;")});
    return written ? script : QString();
}

// A process that runs, as opposed to one that ended or never was.
bool isAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int afterName = text.lastIndexOf(')');
    return afterName > 0 && text.mid(afterName + 2, 1) != "Z";
}

QStringList windowMessages(const LauncherSandbox &sandbox, const QString &prefix)
{
    QStringList found;
    const QList<LogLine> lines = sandbox.logLines();
    for (const LogLine &line : lines) {
        if (line.message.startsWith(prefix))
            found.append(line.message);
    }
    return found;
}

} // namespace

void GameLibraryOnDisplayTest::playsTheGameOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Enter on the library") << "key";
    QTest::newRow("forwarded link") << "forwarded";
    QTest::newRow("link the launcher starts with") << "first";
}

void GameLibraryOnDisplayTest::playsTheGameOnce()
{
    QFETCH(QString, how);
    if (!VirtualDisplay::isAvailable())
        QSKIP("Xvfb is not installed");
    VirtualDisplay display;
    QVERIFY(display.start());
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(prepareSampleLauncherOnDisplay(sandbox, display));
    const GameFixture games(sandbox.root() + QStringLiteral("/games"));
    const QString script = prepareLibrary(sandbox, games);
    QVERIFY(!script.isEmpty());

    const QString link = QStringLiteral("orvane://play/Star%20Harbor");
    QProcess *launcher =
        sandbox.start(how == QLatin1String("first") ? QStringList{link} : QStringList());
    uint32_t window = 0;
    if (!LauncherSandbox::waitFor(
            [&] { return (window = display.viewableWindow(QStringLiteral("Orvane"))) != 0; }))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    if (!sandbox.waitForLogMessage(QStringLiteral("[WINDOW] library: 2")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));

    if (how == QLatin1String("key")) {
        // The library has the focus, its first game is current.
        QVERIFY(LauncherSandbox::waitFor([&] {
            display.pressKey(window, returnKey);
            return LauncherSandbox::waitFor([&] { return !games.markerLines(script).isEmpty(); },
                                            2000);
        }));
    } else if (how == QLatin1String("forwarded")) {
        const LauncherRun second = sandbox.run({link});
        QVERIFY2(second.finished && second.exitCode == 0, qPrintable(sandbox.describe(second)));
    }
    if (!sandbox.waitForLogMessage(QStringLiteral("[WINDOW] playing: \"Star Harbor\"")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    QVERIFY(LauncherSandbox::waitFor([&] { return games.markerLines(script).size() == 1; }));
    // In the home folder, without what the launcher set for itself.
    QCOMPARE(games.markerLines(script).first(), sandbox.homeDirectory() + QStringLiteral("||"));

    // Running until it ends, then shown as ended.
    QTest::qWait(500);
    QVERIFY(windowMessages(sandbox, QStringLiteral("[WINDOW] ended:")).isEmpty());
    QVERIFY(games.release(script));
    if (!sandbox.waitForLogMessage(QStringLiteral("[WINDOW] ended: \"Star Harbor (normal, 0)\"")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    QCOMPARE(games.markerLines(script).size(), 1);
    QCOMPARE(windowMessages(sandbox, QStringLiteral("[WINDOW] playing:")).size(), 1);

    QVERIFY(display.requestClose(window));
    const LauncherRun run = sandbox.waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
}

void GameLibraryOnDisplayTest::aMissingProgramIsNamed()
{
    if (!VirtualDisplay::isAvailable())
        QSKIP("Xvfb is not installed");
    VirtualDisplay display;
    QVERIFY(display.start());
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(prepareSampleLauncherOnDisplay(sandbox, display));
    const GameFixture games(sandbox.root() + QStringLiteral("/games"));
    QVERIFY(!prepareLibrary(sandbox, games).isEmpty());

    QProcess *launcher = sandbox.start({QStringLiteral("orvane://play/broken")});
    uint32_t window = 0;
    if (!LauncherSandbox::waitFor(
            [&] { return (window = display.viewableWindow(QStringLiteral("Orvane"))) != 0; }))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    if (!sandbox.waitForLogMessage(QStringLiteral("[WINDOW] could not start:")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    const QStringList said = windowMessages(sandbox, QStringLiteral("[WINDOW] could not start:"));
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(QStringLiteral("Vanished Game")) &&
                 said.first().contains(QStringLiteral("/no/such/game")) &&
                 said.first().contains(QStringLiteral("does not exist")),
             qPrintable(said.first()));
    // The message is a window of its own, and the launcher goes on.
    uint32_t message = 0;
    QVERIFY(LauncherSandbox::waitFor([&] {
        return (message = display.viewableWindow(QStringLiteral("The game did not start"))) != 0;
    }));
    QVERIFY(display.viewableWindow(QStringLiteral("Orvane")));
    QVERIFY(display.requestClose(message));
    QVERIFY(LauncherSandbox::waitFor(
        [&] { return display.viewableWindow(QStringLiteral("The game did not start")) == 0; }));

    QVERIFY(display.requestClose(window));
    const LauncherRun run = sandbox.waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
}

void GameLibraryOnDisplayTest::theGameOutlivesTheLauncher()
{
    if (!VirtualDisplay::isAvailable())
        QSKIP("Xvfb is not installed");
    VirtualDisplay display;
    QVERIFY(display.start());
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(prepareSampleLauncherOnDisplay(sandbox, display));
    const GameFixture games(sandbox.root() + QStringLiteral("/games"));
    const QString script = prepareLibrary(sandbox, games);
    QVERIFY(!script.isEmpty());

    QProcess *launcher = sandbox.start({QStringLiteral("orvane://play/Star%20Harbor")});
    uint32_t window = 0;
    if (!LauncherSandbox::waitFor(
            [&] { return (window = display.viewableWindow(QStringLiteral("Orvane"))) != 0; }))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    QVERIFY(LauncherSandbox::waitFor([&] { return isAlive(games.processOf(script)); }));
    const qint64 game = games.processOf(script);

    QVERIFY(display.requestClose(window));
    const LauncherRun run = sandbox.waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    // Still running, in a session of its own.
    QTest::qWait(500);
    QVERIFY(isAlive(game));
    QCOMPARE(qint64(getsid(pid_t(game))), game);

    QVERIFY(games.release(script));
    QVERIFY(LauncherSandbox::waitFor([&] { return !isAlive(game); }));
}

QTEST_GUILESS_MAIN(GameLibraryOnDisplayTest)
#include "tst_game_library_on_display.moc"
