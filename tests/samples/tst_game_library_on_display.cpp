// The real launcher with the sample plugins on a private Xvfb display, with a
// library made of desktop entries in the sandbox's XDG data folder: a game
// starts once from the keyboard, from a forwarded link and from the link it
// was launched with, runs and ends; a game whose program is missing says so;
// the launcher's own entry is no game; a game that outlives the launcher is
// followed by the next one to its end; the tiles tell the play time the
// statistics plugin keeps, and the keyboard searches and sorts them.
#include "GameFixture.h"
#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "SampleLauncherOnDisplay.h"
#include "TestFiles.h"
#include "VirtualDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QtTest>

#include <unistd.h>

// Each row builds its own display and sandbox, so no state passes between rows. The launcher is a
// separate process, watched through its log, its window titles and the files it and the games
// write. The display is declared before the sandbox, so the sandbox is destroyed first, while the
// display object still exists.
class GameLibraryOnDisplayTest : public QObject
{
    Q_OBJECT

private slots:
    void playsTheGameOnce_data();
    void playsTheGameOnce();
    void aMissingProgramIsNamed();
    void theGameOutlivesTheLauncher();
    void gamesInstalledOrRemovedShowWithoutARestart();
    void theLauncherIsNoGameOfItsLibrary_data();
    void theLauncherIsNoGameOfItsLibrary();
    void aGameThatOutlivesTheLauncherKeepsItsSession_data();
    void aGameThatOutlivesTheLauncherKeepsItsSession();
    void searchSortAndPlayTimeFromTheKeyboard();
    void aGameAddedEditedAndRemovedFromTheKeyboard();
};

namespace {

// The X11 keysym of Return. Letters are passed as characters, whose codes equal their keysyms.
constexpr uint32_t returnKey = 0xff0d;

// Star Harbor (first in the library) is a script; Vanished Game's program does not exist.
QString prepareLibrary(LauncherSandbox &sandbox, const GameFixture &games)
{
    // The script's path is also the result: callers use it to ask for marker lines and the
    // process, and to release the game. An empty result means that an entry could not be written.
    const QString script = games.writeScript(QStringLiteral("star-harbor"));
    // An empty folder takes the place of the system data folders, so games installed on the
    // machine do not show up and the library holds exactly the entries written here.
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
    // Building the path opens nothing yet, so a pid of zero or less is turned away below before
    // any file is touched. A process that is gone has no stat file, and open() fails.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may contain spaces or parentheses itself, so the
    // last one marks its end. In "4242 (sh) S 1" it is at index 8 and the state letter at index
    // 10.
    const int afterName = text.lastIndexOf(')');
    // A process that has ended but was not yet collected by its parent still has a stat file, with
    // state Z. It counts as ended, or waiting for a game's end could hang on a zombie.
    return afterName > 0 && text.mid(afterName + 2, 1) != "Z";
}

// Gives 0 when no window with that title shows up in time, so callers must check the result before
// they send keys or a close request to it.
uint32_t waitForWindow(VirtualDisplay &display)
{
    uint32_t window = 0;
    LauncherSandbox::waitFor(
        [&] { return (window = display.viewableWindow(QStringLiteral("Orvane"))) != 0; });
    return window;
}

// Reads the spool file anew on each call, so it can be polled while a launcher is writing. Records
// of other kinds are skipped.
QList<QJsonObject> gameSessions(const LauncherSandbox &sandbox)
{
    QList<QJsonObject> sessions;
    const QList<QJsonObject> records =
        readJsonLines(sandbox.dataHome() + QStringLiteral("/orvane/statistics/spool.jsonl"));
    for (const QJsonObject &record : records) {
        if (record.value(QStringLiteral("name")).toString() == QLatin1String("Game_Session"))
            sessions.append(record);
    }
    return sessions;
}

// Returns the matching messages in log order, so size() tells how often something was said and
// last() what was said most recently. The log outlives a launcher: messages of an earlier one
// count until the test removes the file.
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

// The three rows differ only in how the game is asked for; everything after the start must be the
// same.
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
    // The display must be running by now, because its name goes into the environment the launcher
    // is started with.
    QVERIFY(prepareSampleLauncherOnDisplay(sandbox, display));
    const GameFixture games(sandbox.root() + QStringLiteral("/games"));
    const QString script = prepareLibrary(sandbox, games);
    QVERIFY(!script.isEmpty());

    // The link names the game by its display name, with the space written as %20.
    const QString link = QStringLiteral("orvane://play/Star%20Harbor");
    // Only the "first" row hands the link to this launcher. The other two start it without
    // arguments and ask for the game later.
    QProcess *launcher =
        sandbox.start(how == QLatin1String("first") ? QStringList{link} : QStringList());
    uint32_t window = 0;
    if (!LauncherSandbox::waitFor(
            [&] { return (window = display.viewableWindow(QStringLiteral("Orvane"))) != 0; }))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    // Both entries count, including the one whose program is missing. Waiting for the count also
    // makes sure the list is filled before Enter is pressed.
    if (!sandbox.waitForLogMessage(QStringLiteral("[WINDOW] library: 2")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));

    if (how == QLatin1String("key")) {
        // The library has the focus, its first game is current.
        QVERIFY(LauncherSandbox::waitFor([&] {
            // A key sent before the window takes input may be lost, so it is pressed again
            // whenever two seconds pass without a marker line. The counts below show that repeated
            // presses did not start a second copy.
            display.pressKey(window, returnKey);
            return LauncherSandbox::waitFor([&] { return !games.markerLines(script).isEmpty(); },
                                            2000);
        }));
    } else if (how == QLatin1String("forwarded")) {
        // The second launcher passes the link to the running one and ends with 0, so run() returns
        // while the first keeps its window.
        const LauncherRun second = sandbox.run({link});
        QVERIFY2(second.finished && second.exitCode == 0, qPrintable(sandbox.describe(second)));
    }
    if (!sandbox.waitForLogMessage(QStringLiteral("[WINDOW] playing: \"Star Harbor\"")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    // The line comes from the game's own process and may arrive after the launcher's message, so
    // it is polled for.
    QVERIFY(LauncherSandbox::waitFor([&] { return games.markerLines(script).size() == 1; }));
    // In the home folder, without what the launcher set for itself.
    QCOMPARE(games.markerLines(script).first(), sandbox.homeDirectory() + QStringLiteral("||"));

    // Running until it ends, then shown as ended.
    QTest::qWait(500);
    // The script runs until release(), so an end reported during the half second above would be a
    // false one.
    QVERIFY(windowMessages(sandbox, QStringLiteral("[WINDOW] ended:")).isEmpty());
    QVERIFY(games.release(script));
    if (!sandbox.waitForLogMessage(QStringLiteral("[WINDOW] ended: \"Star Harbor (normal, 0)\"")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    // Counted again after the end, to catch a second start that came later than the first check.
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

    // Here the link uses the entry's file name without .desktop, where the other tests use the
    // game's name; both must find the game.
    QProcess *launcher = sandbox.start({QStringLiteral("orvane://play/broken")});
    uint32_t window = 0;
    if (!LauncherSandbox::waitFor(
            [&] { return (window = display.viewableWindow(QStringLiteral("Orvane"))) != 0; }))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    if (!sandbox.waitForLogMessage(QStringLiteral("[WINDOW] could not start:")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    const QStringList said = windowMessages(sandbox, QStringLiteral("[WINDOW] could not start:"));
    QCOMPARE(said.size(), 1);
    // The message has to name the game, the program and the reason, so the user can tell which
    // entry to mend.
    QVERIFY2(said.first().contains(QStringLiteral("Vanished Game")) &&
                 said.first().contains(QStringLiteral("/no/such/game")) &&
                 said.first().contains(QStringLiteral("does not exist")),
             qPrintable(said.first()));
    // The message is a window of its own, and the launcher goes on.
    uint32_t message = 0;
    QVERIFY(LauncherSandbox::waitFor([&] {
        return (message = display.viewableWindow(QStringLiteral("The game did not start"))) != 0;
    }));
    // Looked up while the message is still open: the main window must stay visible behind it.
    QVERIFY(display.viewableWindow(QStringLiteral("Orvane")));
    QVERIFY(display.requestClose(message));
    // Waits until the message is gone, so the close request below meets the main window alone.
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
    // Covers the time before the script has started too, since isAlive() is false for a pid that
    // is not positive.
    QVERIFY(LauncherSandbox::waitFor([&] { return isAlive(games.processOf(script)); }));
    // Kept from here on, so the later checks are about this very process.
    const qint64 game = games.processOf(script);

    QVERIFY(display.requestClose(window));
    const LauncherRun run = sandbox.waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    // Still running, in a session of its own.
    QTest::qWait(500);
    QVERIFY(isAlive(game));
    // A session leader's session ID is its own process ID, so equality shows that the game was
    // detached from the launcher's session. For a process that is gone getsid() gives -1, which
    // fails as well.
    QCOMPARE(qint64(getsid(pid_t(game))), game);

    // Lets the script end, so the test leaves no game process behind.
    QVERIFY(games.release(script));
    QVERIFY(LauncherSandbox::waitFor([&] { return !isAlive(game); }));
}

void GameLibraryOnDisplayTest::gamesInstalledOrRemovedShowWithoutARestart()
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

    QProcess *launcher = sandbox.start();
    const uint32_t window = waitForWindow(display);
    // The first count must be in the log before the new entry is written; only then does a count
    // of 3 show that the running launcher noticed the change.
    if (!window || !sandbox.waitForLogMessage(QStringLiteral("[WINDOW] library: 2")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));

    // Installed: a new entry, in a folder below the applications folder.
    QVERIFY(GameFixture::writeDesktopEntry(sandbox.dataHome(), QStringLiteral("vendor/new.desktop"),
                                           {QStringLiteral("Name=New Arrival"),
                                            QStringLiteral("Exec=sh"),
                                            QStringLiteral("Categories=Game;")}));
    if (!sandbox.waitForLogMessage(QStringLiteral("[WINDOW] library: 3")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    // Removed again.
    QVERIFY(QFile::remove(sandbox.dataHome() + QStringLiteral("/applications/vendor/new.desktop")));
    // "library: 2" is already in the log from the start, so waiting for that message would succeed
    // at once. The counts must run 2, 3, 2, which makes the last one decisive. The list cannot be
    // empty here, as both earlier counts were seen.
    QVERIFY(LauncherSandbox::waitFor([&] {
        return windowMessages(sandbox, QStringLiteral("[WINDOW] library:")).last() ==
               QLatin1String("[WINDOW] library: 2");
    }));

    QVERIFY(display.requestClose(window));
    const LauncherRun run = sandbox.waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
}

void GameLibraryOnDisplayTest::theLauncherIsNoGameOfItsLibrary_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("exec"); // <launcher>: the launcher's executable
    // Exec is a bare command name here, so the file name is what marks the entry as the launcher's
    // own.
    QTest::newRow("the launcher's own desktop-file ID") << "orvane.desktop"
                                                        << "orvane %u";
    // The file name says nothing here; only the full path in Exec leads to the launcher.
    QTest::newRow("an entry that starts this launcher") << "my-launcher.desktop"
                                                        << "<launcher> %u";
}

void GameLibraryOnDisplayTest::theLauncherIsNoGameOfItsLibrary()
{
    QFETCH(QString, fileName);
    QFETCH(QString, exec);
    if (!VirtualDisplay::isAvailable())
        QSKIP("Xvfb is not installed");
    VirtualDisplay display;
    QVERIFY(display.start());
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(prepareSampleLauncherOnDisplay(sandbox, display));
    const GameFixture games(sandbox.root() + QStringLiteral("/games"));
    QVERIFY(!prepareLibrary(sandbox, games).isEmpty());
    // In the Game category, as an installed launcher once listed itself.
    QVERIFY(GameFixture::writeDesktopEntry(
        sandbox.dataHome(), fileName,
        {QStringLiteral("Name=Orvane"),
         QStringLiteral("Exec=") +
             QString(exec).replace(QStringLiteral("<launcher>"), sandbox.executablePath()),
         QStringLiteral("Categories=Game;")}));
    // Puts the sandbox's bin directory first, so the bare name "orvane" is looked up there before
    // the system folders.
    sandbox.setEnvironmentVariable(QStringLiteral("PATH"),
                                   sandbox.binDirectory() + QStringLiteral(":/usr/bin:/bin"));

    QProcess *launcher = sandbox.start();
    const uint32_t window = waitForWindow(display);
    if (!window || !sandbox.waitForLogMessage(QStringLiteral("[WINDOW] library:")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    // Compares the whole list of counts, not just the latest. A launcher that first showed 3 games
    // and then dropped its own entry would fail.
    QCOMPARE(windowMessages(sandbox, QStringLiteral("[WINDOW] library:")),
             QStringList(QStringLiteral("[WINDOW] library: 2")));

    QVERIFY(display.requestClose(window));
    const LauncherRun run = sandbox.waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
}

// The first three rows end the launcher in different ways while the game runs on. The last closes
// it as the second does, but lets the game end before another launcher starts.
void GameLibraryOnDisplayTest::aGameThatOutlivesTheLauncherKeepsItsSession_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("endsWhileAway");
    QTest::newRow("restarted (exit code 773)") << "restart" << false;
    QTest::newRow("closed and started again") << "close" << false;
    QTest::newRow("killed and started again") << "kill" << false;
    QTest::newRow("ends while no launcher runs") << "close" << true;
}

void GameLibraryOnDisplayTest::aGameThatOutlivesTheLauncherKeepsItsSession()
{
    QFETCH(QString, how);
    QFETCH(bool, endsWhileAway);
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

    // A plugin that ends the event loop with 773 when asked, as the menu's
    // Restart does.
    const QString restartFile = sandbox.root() + QStringLiteral("/restart-now");
    // Added before the launcher starts, as plugins are loaded at start. In the rows that do not
    // restart, the file is not created and the probe does nothing.
    QVERIFY(!sandbox
                 .addProbe({{"id", PluginIds::freeSlot4},
                            {"exitWhenFileExists", restartFile},
                            {"exitCode", 773}})
                 .isEmpty());

    const QString link = QStringLiteral("orvane://play/Star%20Harbor");
    QProcess *launcher = sandbox.start({link});
    uint32_t window = waitForWindow(display);
    if (!window || !sandbox.waitForLogMessage(QStringLiteral("[WINDOW] playing:")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    QVERIFY(LauncherSandbox::waitFor([&] { return isAlive(games.processOf(script)); }));
    const qint64 game = games.processOf(script);

    // Creating the file is enough, since the probe only asks whether it exists. It is left empty.
    if (how == QLatin1String("restart")) {
        QFile restartNow(restartFile);
        QVERIFY(restartNow.open(QIODevice::WriteOnly));
    } else if (how == QLatin1String("close")) {
        QVERIFY(display.requestClose(window));
    } else {
        // The launcher gets no chance to save anything on its way out, so what the next one knows
        // about the game must already be on disk.
        sandbox.kill(launcher);
    }
    const LauncherRun first = sandbox.waitForExit(launcher);
    // Only the end itself is checked, not the exit code: a killed launcher does not end with 0 as
    // a closed one does.
    QVERIFY2(first.finished, qPrintable(sandbox.describe(first)));
    QVERIFY(isAlive(game));
    // The game ends between two launchers, so neither of them is there to see it.
    if (endsWhileAway) {
        QVERIFY(games.release(script));
        QVERIFY(LauncherSandbox::waitFor([&] { return !isAlive(game); }));
    }

    QProcess *next = nullptr;
    // After a restart the launcher comes back by itself. A second one from the test would get in
    // its way, so next stays null and the new process is known only by its window.
    if (how != QLatin1String("restart"))
        next = sandbox.start();
    // The old window ended with its launcher, so its ID must be replaced before the close request
    // at the end.
    window = waitForWindow(display);
    QVERIFY2(window, qPrintable(sandbox.describe(first)));
    if (endsWhileAway) {
        // Recorded once, with an end nobody saw.
        QVERIFY(LauncherSandbox::waitFor([&] { return gameSessions(sandbox).size() == 1; }));
        const QJsonObject session = gameSessions(sandbox).first();
        QCOMPARE(session.value(QStringLiteral("exitStatus")).toString(), "unknown");
        QVERIFY(!session.contains(QStringLiteral("ended")));
        QCOMPARE(session.value(QStringLiteral("game")).toString(), "Star Harbor");
    } else {
        // Still running for the new launcher: Play does not start a second copy.
        QVERIFY(sandbox.waitForLogMessage(QStringLiteral("[WINDOW] following: \"Star Harbor\"")));
        // Asks for the same game once more. The link reaches the running launcher, which answers
        // with a notice; the single marker line below proves that no second script ran.
        const LauncherRun again = sandbox.run({link});
        QVERIFY2(again.finished && again.exitCode == 0, qPrintable(sandbox.describe(again)));
        QVERIFY(sandbox.waitForLogMessage(
            QStringLiteral("[WINDOW] notice: \"Star Harbor is already running.\"")));
        QCOMPARE(games.markerLines(script).size(), 1);
        // A session is recorded when the game ends, so nothing may be there while it runs.
        QVERIFY(gameSessions(sandbox).isEmpty());

        QVERIFY(games.release(script));
        // The match stops after the name, because what follows it depends on how the game ended.
        QVERIFY(sandbox.waitForLogMessage(QStringLiteral("[WINDOW] ended: \"Star Harbor")));
        QVERIFY(LauncherSandbox::waitFor([&] { return gameSessions(sandbox).size() == 1; }));
        const QJsonObject session = gameSessions(sandbox).first();
        QCOMPARE(session.value(QStringLiteral("game")).toString(), "Star Harbor");
        // On Linux only the parent process collects an exit status. This launcher did not start
        // the game, so it can tell when the game ended but not how.
        QCOMPARE(session.value(QStringLiteral("exitStatus")).toString(), "unknown");
        QVERIFY(!session.value(QStringLiteral("ended")).toString().isEmpty());
        // The duration is stored as a string. A JSON number would make toString() empty, which
        // converts to 0 and fails the check.
        QVERIFY(session.value(QStringLiteral("durationMs")).toString().toLongLong() > 0);
    }

    QVERIFY(display.requestClose(window));
    if (next) {
        const LauncherRun run = sandbox.waitForExit(next);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    }
    // The only wait that covers the launcher of the "restart" row, for which the test holds no
    // process. With every launcher gone, the count below is final.
    QVERIFY(sandbox.waitUntilNoLauncherRuns());
    // Still one: closing the launcher must not record the finished session again.
    QCOMPARE(gameSessions(sandbox).size(), 1);
}

void GameLibraryOnDisplayTest::searchSortAndPlayTimeFromTheKeyboard()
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
    // A third game that sorts before Star Harbor by name and is never played, so the two orders
    // below give different lists. Its program, sh, can be found, so its tile carries no remark.
    QVERIFY(
        GameFixture::writeDesktopEntry(sandbox.dataHome(), QStringLiteral("comet-run.desktop"),
                                       {QStringLiteral("Name=Comet Run"), QStringLiteral("Exec=sh"),
                                        QStringLiteral("Categories=Game;ArcadeGame;")}));
    const QString tiles = QStringLiteral("[WINDOW] tiles: ");
    // The placeholder takes what follows Star Harbor's name: nothing before the first session, " ·
    // Today · < 1 min" after it. One template thus serves both states.
    const QString byName = tiles + QStringLiteral("3 of 3, by name: Comet Run; Star Harbor%1; "
                                                  "Vanished Game · Not installed");

    QProcess *launcher = sandbox.start();
    uint32_t window = waitForWindow(display);
    if (!window || !sandbox.waitForLogMessage(byName.arg(QString())))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));

    // One session of Star Harbor, as long as it takes.
    const LauncherRun link = sandbox.run({QStringLiteral("orvane://play/Star%20Harbor")});
    QVERIFY2(link.finished && link.exitCode == 0, qPrintable(sandbox.describe(link)));
    QVERIFY(LauncherSandbox::waitFor([&] { return isAlive(games.processOf(script)); }));
    // Released as soon as it runs, which keeps the session under a minute, as the tile text below
    // expects.
    QVERIFY(games.release(script));
    const QString played = QStringLiteral(" · Today · < 1 min");
    if (!sandbox.waitForLogMessage(byName.arg(played)))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));

    // Alt+O reaches the order, Down picks the next one.
    constexpr uint32_t downKey = 0xff54;
    QVERIFY(display.focus(window));
    QVERIFY(display.pressKey(window, 'o', VirtualDisplay::alt));
    QVERIFY(display.pressKey(window, downKey));
    // Star Harbor moves to the front as the only game played. The two without a session follow by
    // name, Comet Run before Vanished Game.
    const QString byLastPlayed = tiles + QStringLiteral("3 of 3, by last played: Star Harbor") +
                                 played +
                                 QStringLiteral("; Comet Run; Vanished Game · Not installed");
    if (!sandbox.waitForLogMessage(byLastPlayed))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    // Ctrl+F reaches the search.
    QVERIFY(display.pressKey(window, 'f', VirtualDisplay::control));
    // Of the three names only Comet Run contains "co", whatever the case. The tiles line gives
    // matches and total, so it reads 1 of 3, and the order chosen before stays.
    QVERIFY(display.typeText(window, QStringLiteral("co")));
    if (!sandbox.waitForLogMessage(tiles + QStringLiteral("1 of 3, by last played: Comet Run")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));

    // The next launcher still knows, and keeps the order.
    QVERIFY(display.requestClose(window));
    const LauncherRun first = sandbox.waitForExit(launcher);
    QVERIFY2(first.finished && first.exitCode == 0, qPrintable(sandbox.describe(first)));
    // The first launcher logged the same tiles line. With its log removed, only the second one can
    // satisfy the wait below.
    QVERIFY(QFile::remove(sandbox.logFilePath()));
    launcher = sandbox.start();
    window = waitForWindow(display);
    // All three tiles are expected again: the order is kept across launchers, the search text is
    // not.
    if (!window || !sandbox.waitForLogMessage(byLastPlayed))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    QVERIFY(display.requestClose(window));
    const LauncherRun run = sandbox.waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
}

void GameLibraryOnDisplayTest::aGameAddedEditedAndRemovedFromTheKeyboard()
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
    const QString handMade = games.writeScript(QStringLiteral("hand-made"));
    const QString cover = sandbox.root() + QStringLiteral("/cover.png");
    QImage picture(24, 30, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before it is saved.
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(cover));
    const QString libraryFile = sandbox.dataHome() + QStringLiteral("/orvane/library.json");
    const QString tiles = QStringLiteral("[WINDOW] tiles: ");
    // Looks only at the latest tiles message and compares all of it. The same lines come back in
    // this test: the list of two shows at the start and after the removal, the one with Hand Made
    // before the removal and after Undo. A search through the whole log would find the old line
    // and not wait at all.
    const auto waitForTiles = [&](const QString &line) {
        return LauncherSandbox::waitFor([&] {
            const QStringList logged = windowMessages(sandbox, tiles);
            return !logged.isEmpty() && logged.last() == tiles + line;
        });
    };

    QProcess *launcher = sandbox.start();
    uint32_t window = waitForWindow(display);
    if (!window || !waitForTiles(QStringLiteral("2 of 2, by name: Star Harbor; "
                                                "Vanished Game · Not installed")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));

    // Added: every field reached by its Alt key, nothing typed where it
    // does not belong.
    QVERIFY(display.focus(window));
    // Sorts between Star Harbor and Vanished Game, so the new tile is expected in the middle.
    const QString longName = QStringLiteral("The Long Voyage of the Starship Endeavour");
    QVERIFY(display.pressKey(window, 'a', VirtualDisplay::alt));
    uint32_t dialog = 0;
    QVERIFY(LauncherSandbox::waitFor(
        [&] { return (dialog = display.viewableWindow(QStringLiteral("Add game"))) != 0; }));
    QVERIFY(display.focus(dialog));
    // Typed without an Alt key first: the name field has the focus when the dialog opens.
    QVERIFY(display.typeText(dialog, longName));
    QVERIFY(display.pressKey(dialog, 'p', VirtualDisplay::alt));
    QVERIFY(display.typeText(dialog, handMade));
    QVERIFY(display.pressKey(dialog, 'c', VirtualDisplay::alt));
    QVERIFY(display.typeText(dialog, cover));
    QVERIFY(display.pressKey(dialog, returnKey));
    if (!waitForTiles(QStringLiteral("3 of 3, by name: Star Harbor; ") + longName +
                      QStringLiteral("; Vanished Game · Not installed")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    // The match includes the space after the colon, as indented JSON writes it, and the path as it
    // was typed into the dialog.
    QVERIFY(readTextFile(libraryFile).contains(QStringLiteral("\"cover\": \"") + cover));
    // The new game is the current one: Enter plays its program, with no
    // arguments, beside it.
    QVERIFY(display.pressKey(window, returnKey));
    QVERIFY(LauncherSandbox::waitFor([&] { return games.markerLines(handMade).size() == 1; }));
    // A game added by hand runs in its program's folder, where one from a desktop entry runs in
    // the home folder.
    QCOMPARE(games.markerLines(handMade).first(),
             QFileInfo(handMade).path() + QStringLiteral("||"));
    // The game must end before it is edited, so that its session is over when the name changes.
    QVERIFY(games.release(handMade));
    QVERIFY(sandbox.waitForLogMessage(QStringLiteral("[WINDOW] ended: \"") + longName));

    // Edited: the name chosen again.
    QVERIFY(display.focus(window));
    QVERIFY(display.pressKey(window, 'e', VirtualDisplay::alt));
    // The variable is reused, so from here on it holds the ID of the edit dialog.
    QVERIFY(LauncherSandbox::waitFor(
        [&] { return (dialog = display.viewableWindow(QStringLiteral("Edit game"))) != 0; }));
    QVERIFY(display.focus(dialog));
    QVERIFY(display.pressKey(dialog, 'n', VirtualDisplay::alt));
    // Selects the old name, so that typing replaces it and does not add to it.
    QVERIFY(display.pressKey(dialog, 'a', VirtualDisplay::control));
    QVERIFY(display.typeText(dialog, QStringLiteral("Hand Made")));
    QVERIFY(display.pressKey(dialog, returnKey));
    // Play time goes by the name a game is played under: the new name has none.
    const QString withHandMade =
        QStringLiteral("3 of 3, by name: Hand Made; Star Harbor; Vanished Game · Not installed");
    if (!waitForTiles(withHandMade))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));

    // Removed, then put back by Undo.
    QVERIFY(display.focus(window));
    // No game is picked first: the one just edited is still current, so Remove applies to it.
    QVERIFY(display.pressKey(window, 'r', VirtualDisplay::alt));
    if (!waitForTiles(QStringLiteral("2 of 2, by name: Star Harbor; "
                                     "Vanished Game · Not installed")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    // The removal is on disk at once, while Undo can still bring the game back.
    QVERIFY(!readTextFile(libraryFile).contains(QStringLiteral("Hand Made")));
    QVERIFY(display.pressKey(window, 'u', VirtualDisplay::alt));
    if (!waitForTiles(withHandMade))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));

    // The next launcher has the game as edited.
    QVERIFY(display.requestClose(window));
    const LauncherRun first = sandbox.waitForExit(launcher);
    QVERIFY2(first.finished && first.exitCode == 0, qPrintable(sandbox.describe(first)));
    // Without this, the last tiles line in the log would already be the expected one, and the
    // check would pass before the second launcher had listed anything.
    QVERIFY(QFile::remove(sandbox.logFilePath()));
    launcher = sandbox.start();
    window = waitForWindow(display);
    if (!window || !waitForTiles(withHandMade))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    QVERIFY(display.requestClose(window));
    const LauncherRun run = sandbox.waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
}

// The test process shows no window of its own and QImage works without a GUI application, so the
// tests need no display beyond the virtual one the launcher gets.
QTEST_GUILESS_MAIN(GameLibraryOnDisplayTest)
#include "tst_game_library_on_display.moc"
