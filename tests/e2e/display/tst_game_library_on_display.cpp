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

#include <memory>

#include <unistd.h>

class GameLibraryOnDisplayTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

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
    void aSmallScreenACrashAndASearchWithoutMatch();

private:
    // Closes the launcher's window, expects it to end with 0, and starts the
    // next launcher with a fresh log; null, with the reason in the test's
    // output, when any of it fails. *window is the new launcher's window.
    QProcess *startTheNextLauncher(QProcess *launcher, uint32_t *window);
    // A display with a screen of this size, a sandbox and the library.
    void prepare(const QSize &screen);

    // Each test's own display, sandbox and library: Star Harbor (m_script,
    // a game that runs until released) and Vanished Game, whose program does
    // not exist.
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<LauncherSandbox> m_sandbox;
    std::unique_ptr<GameFixture> m_games;
    QString m_script;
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

} // namespace

void GameLibraryOnDisplayTest::init()
{
    if (!VirtualDisplay::isAvailable())
        QSKIP("Xvfb is not installed");
    prepare(QSize(1280, 800));
}

void GameLibraryOnDisplayTest::prepare(const QSize &screen)
{
    m_games.reset();
    m_sandbox.reset();
    const QString problem = startSandboxOnDisplay(m_display, m_sandbox, screen);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(prepareSampleLauncherOnDisplay(*m_sandbox, *m_display));
    m_games = std::make_unique<GameFixture>(m_sandbox->root() + QStringLiteral("/games"));
    m_script = prepareLibrary(*m_sandbox, *m_games);
    QVERIFY(!m_script.isEmpty());
}

void GameLibraryOnDisplayTest::cleanup()
{
    // The sandbox ends what still runs, on the display it used.
    m_games.reset();
    m_sandbox.reset();
    m_display.reset();
}

QProcess *GameLibraryOnDisplayTest::startTheNextLauncher(QProcess *launcher, uint32_t *window)
{
    if (!m_display->requestClose(*window))
        return nullptr;
    const LauncherRun run = m_sandbox->waitForExit(launcher);
    if (!run.finished || run.exitCode != 0) {
        qWarning().noquote() << m_sandbox->describe(run);
        return nullptr;
    }
    if (!QFile::remove(m_sandbox->logFilePath()))
        return nullptr;
    QProcess *next = m_sandbox->start();
    *window = waitForLauncherWindow(*m_display);
    return next;
}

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

    const QString link = QStringLiteral("orvane://play/Star%20Harbor");
    QProcess *launcher =
        m_sandbox->start(how == QLatin1String("first") ? QStringList{link} : QStringList());
    uint32_t window = waitForLauncherWindow(*m_display);
    if (!window)
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    if (!m_sandbox->waitForLogMessage(QStringLiteral("[WINDOW] library: 2")))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));

    if (how == QLatin1String("key")) {
        // The library has the focus, its first game is current.
        QVERIFY(LauncherSandbox::waitFor([&] {
            m_display->pressKey(window, returnKey);
            return LauncherSandbox::waitFor(
                [&] { return !m_games->markerLines(m_script).isEmpty(); }, 2000);
        }));
    } else if (how == QLatin1String("forwarded")) {
        const LauncherRun second = m_sandbox->run({link});
        QVERIFY2(second.finished && second.exitCode == 0, qPrintable(m_sandbox->describe(second)));
    }
    if (!m_sandbox->waitForLogMessage(QStringLiteral("[WINDOW] playing: \"Star Harbor\"")))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    QVERIFY(LauncherSandbox::waitFor([&] { return m_games->markerLines(m_script).size() == 1; }));
    // In the home folder, without what the launcher set for itself.
    QCOMPARE(m_games->markerLines(m_script).first(),
             m_sandbox->homeDirectory() + QStringLiteral("||"));

    // Running until it ends, then shown as ended.
    QTest::qWait(500);
    QVERIFY(
        messagesStartingWith(m_sandbox->logLines(), QStringLiteral("[WINDOW] ended:")).isEmpty());
    QVERIFY(m_games->release(m_script));
    if (!m_sandbox->waitForLogMessage(
            QStringLiteral("[WINDOW] ended: \"Star Harbor (normal, 0)\"")))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    QCOMPARE(m_games->markerLines(m_script).size(), 1);
    QCOMPARE(
        messagesStartingWith(m_sandbox->logLines(), QStringLiteral("[WINDOW] playing:")).size(), 1);

    QVERIFY(m_display->requestClose(window));
    const LauncherRun run = m_sandbox->waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(m_sandbox->describe(run)));
}

void GameLibraryOnDisplayTest::aMissingProgramIsNamed()
{

    QProcess *launcher = m_sandbox->start({QStringLiteral("orvane://play/broken")});
    uint32_t window = waitForLauncherWindow(*m_display);
    if (!window)
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    if (!m_sandbox->waitForLogMessage(QStringLiteral("[WINDOW] could not start:")))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    const QStringList said =
        messagesStartingWith(m_sandbox->logLines(), QStringLiteral("[WINDOW] could not start:"));
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(QStringLiteral("Vanished Game")) &&
                 said.first().contains(QStringLiteral("/no/such/game")) &&
                 said.first().contains(QStringLiteral("does not exist")),
             qPrintable(said.first()));
    // The message is a window of its own, and the launcher goes on.
    uint32_t message = 0;
    QVERIFY(LauncherSandbox::waitFor([&] {
        return (message = m_display->viewableWindow(QStringLiteral("The game did not start"))) != 0;
    }));
    QVERIFY(m_display->viewableWindow(QStringLiteral("Orvane")));
    QVERIFY(m_display->requestClose(message));
    QVERIFY(LauncherSandbox::waitFor(
        [&] { return m_display->viewableWindow(QStringLiteral("The game did not start")) == 0; }));

    QVERIFY(m_display->requestClose(window));
    const LauncherRun run = m_sandbox->waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(m_sandbox->describe(run)));
}

void GameLibraryOnDisplayTest::theGameOutlivesTheLauncher()
{

    QProcess *launcher = m_sandbox->start({QStringLiteral("orvane://play/Star%20Harbor")});
    uint32_t window = waitForLauncherWindow(*m_display);
    if (!window)
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    QVERIFY(LauncherSandbox::waitFor([&] { return isAlive(m_games->processOf(m_script)); }));
    const qint64 game = m_games->processOf(m_script);

    QVERIFY(m_display->requestClose(window));
    const LauncherRun run = m_sandbox->waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(m_sandbox->describe(run)));
    // Still running, in a session of its own.
    QTest::qWait(500);
    QVERIFY(isAlive(game));
    QCOMPARE(qint64(getsid(pid_t(game))), game);

    QVERIFY(m_games->release(m_script));
    QVERIFY(LauncherSandbox::waitFor([&] { return !isAlive(game); }));
}

void GameLibraryOnDisplayTest::gamesInstalledOrRemovedShowWithoutARestart()
{

    QProcess *launcher = m_sandbox->start();
    const uint32_t window = waitForLauncherWindow(*m_display);
    if (!window || !m_sandbox->waitForLogMessage(QStringLiteral("[WINDOW] library: 2")))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));

    // Installed: a new entry, in a folder below the applications folder.
    QVERIFY(GameFixture::writeDesktopEntry(
        m_sandbox->dataHome(), QStringLiteral("vendor/new.desktop"),
        {QStringLiteral("Name=New Arrival"), QStringLiteral("Exec=sh"),
         QStringLiteral("Categories=Game;")}));
    if (!m_sandbox->waitForLogMessage(QStringLiteral("[WINDOW] library: 3")))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    // Removed again.
    QVERIFY(
        QFile::remove(m_sandbox->dataHome() + QStringLiteral("/applications/vendor/new.desktop")));
    QVERIFY(LauncherSandbox::waitFor([&] {
        return messagesStartingWith(m_sandbox->logLines(), QStringLiteral("[WINDOW] library:"))
                   .last() == QLatin1String("[WINDOW] library: 2");
    }));

    QVERIFY(m_display->requestClose(window));
    const LauncherRun run = m_sandbox->waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(m_sandbox->describe(run)));
}

void GameLibraryOnDisplayTest::theLauncherIsNoGameOfItsLibrary_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("exec"); // <launcher>: the launcher's executable
    QTest::newRow("the launcher's own desktop-file ID") << "orvane.desktop"
                                                        << "orvane %u";
    QTest::newRow("an entry that starts this launcher") << "my-launcher.desktop"
                                                        << "<launcher> %u";
}

void GameLibraryOnDisplayTest::theLauncherIsNoGameOfItsLibrary()
{
    QFETCH(QString, fileName);
    QFETCH(QString, exec);
    // In the Game category, as an installed launcher once listed itself.
    QVERIFY(GameFixture::writeDesktopEntry(
        m_sandbox->dataHome(), fileName,
        {QStringLiteral("Name=Orvane"),
         QStringLiteral("Exec=") +
             QString(exec).replace(QStringLiteral("<launcher>"), m_sandbox->executablePath()),
         QStringLiteral("Categories=Game;")}));
    m_sandbox->setEnvironmentVariable(QStringLiteral("PATH"),
                                      m_sandbox->binDirectory() + QStringLiteral(":/usr/bin:/bin"));

    QProcess *launcher = m_sandbox->start();
    const uint32_t window = waitForLauncherWindow(*m_display);
    if (!window || !m_sandbox->waitForLogMessage(QStringLiteral("[WINDOW] library:")))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    QCOMPARE(messagesStartingWith(m_sandbox->logLines(), QStringLiteral("[WINDOW] library:")),
             QStringList(QStringLiteral("[WINDOW] library: 2")));

    QVERIFY(m_display->requestClose(window));
    const LauncherRun run = m_sandbox->waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(m_sandbox->describe(run)));
}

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

    // A plugin that ends the event loop with 773 when asked, as the menu's
    // Restart does.
    const QString restartFile = m_sandbox->root() + QStringLiteral("/restart-now");
    QVERIFY(!m_sandbox
                 ->addProbe({{"id", PluginIds::freeSlot4},
                             {"exitWhenFileExists", restartFile},
                             {"exitCode", 773}})
                 .isEmpty());

    const QString link = QStringLiteral("orvane://play/Star%20Harbor");
    QProcess *launcher = m_sandbox->start({link});
    uint32_t window = waitForLauncherWindow(*m_display);
    if (!window || !m_sandbox->waitForLogMessage(QStringLiteral("[WINDOW] playing:")))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    QVERIFY(LauncherSandbox::waitFor([&] { return isAlive(m_games->processOf(m_script)); }));
    const qint64 game = m_games->processOf(m_script);

    if (how == QLatin1String("restart")) {
        QFile restartNow(restartFile);
        QVERIFY(restartNow.open(QIODevice::WriteOnly));
    } else if (how == QLatin1String("close")) {
        QVERIFY(m_display->requestClose(window));
    } else {
        m_sandbox->kill(launcher);
    }
    const LauncherRun first = m_sandbox->waitForExit(launcher);
    QVERIFY2(first.finished, qPrintable(m_sandbox->describe(first)));
    QVERIFY(isAlive(game));
    if (endsWhileAway) {
        QVERIFY(m_games->release(m_script));
        QVERIFY(LauncherSandbox::waitFor([&] { return !isAlive(game); }));
    }

    QProcess *next = nullptr;
    if (how != QLatin1String("restart"))
        next = m_sandbox->start();
    window = waitForLauncherWindow(*m_display);
    QVERIFY2(window, qPrintable(m_sandbox->describe(first)));
    if (endsWhileAway) {
        // Recorded once, with an end nobody saw.
        QVERIFY(LauncherSandbox::waitFor([&] { return gameSessions(*m_sandbox).size() == 1; }));
        const QJsonObject session = gameSessions(*m_sandbox).first();
        QCOMPARE(session.value(QStringLiteral("exitStatus")).toString(), "unknown");
        QVERIFY(!session.contains(QStringLiteral("ended")));
        QCOMPARE(session.value(QStringLiteral("game")).toString(), "Star Harbor");
    } else {
        // Still running for the new launcher: Play does not start a second copy.
        QVERIFY(
            m_sandbox->waitForLogMessage(QStringLiteral("[WINDOW] following: \"Star Harbor\"")));
        const LauncherRun again = m_sandbox->run({link});
        QVERIFY2(again.finished && again.exitCode == 0, qPrintable(m_sandbox->describe(again)));
        QVERIFY(m_sandbox->waitForLogMessage(
            QStringLiteral("[WINDOW] notice: \"Star Harbor is already running.\"")));
        QCOMPARE(m_games->markerLines(m_script).size(), 1);
        QVERIFY(gameSessions(*m_sandbox).isEmpty());

        QVERIFY(m_games->release(m_script));
        QVERIFY(m_sandbox->waitForLogMessage(QStringLiteral("[WINDOW] ended: \"Star Harbor")));
        QVERIFY(LauncherSandbox::waitFor([&] { return gameSessions(*m_sandbox).size() == 1; }));
        const QJsonObject session = gameSessions(*m_sandbox).first();
        QCOMPARE(session.value(QStringLiteral("game")).toString(), "Star Harbor");
        QCOMPARE(session.value(QStringLiteral("exitStatus")).toString(), "unknown");
        QVERIFY(!session.value(QStringLiteral("ended")).toString().isEmpty());
        QVERIFY(session.value(QStringLiteral("durationMs")).toDouble() > 0);
    }

    QVERIFY(m_display->requestClose(window));
    if (next) {
        const LauncherRun run = m_sandbox->waitForExit(next);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(m_sandbox->describe(run)));
    }
    QVERIFY(m_sandbox->waitUntilNoLauncherRuns());
    QCOMPARE(gameSessions(*m_sandbox).size(), 1);
}

void GameLibraryOnDisplayTest::searchSortAndPlayTimeFromTheKeyboard()
{
    QVERIFY(
        GameFixture::writeDesktopEntry(m_sandbox->dataHome(), QStringLiteral("comet-run.desktop"),
                                       {QStringLiteral("Name=Comet Run"), QStringLiteral("Exec=sh"),
                                        QStringLiteral("Categories=Game;ArcadeGame;")}));
    const QString tiles = QStringLiteral("[WINDOW] tiles: ");
    const QString byName = tiles + QStringLiteral("3 of 3, by name: Comet Run; Star Harbor%1; "
                                                  "Vanished Game · Not installed");

    QProcess *launcher = m_sandbox->start();
    uint32_t window = waitForLauncherWindow(*m_display);
    if (!window || !m_sandbox->waitForLogMessage(byName.arg(QString())))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));

    // One session of Star Harbor, as long as it takes.
    const LauncherRun link = m_sandbox->run({QStringLiteral("orvane://play/Star%20Harbor")});
    QVERIFY2(link.finished && link.exitCode == 0, qPrintable(m_sandbox->describe(link)));
    QVERIFY(LauncherSandbox::waitFor([&] { return isAlive(m_games->processOf(m_script)); }));
    QVERIFY(m_games->release(m_script));
    const QString played = QStringLiteral(" · Today · < 1 min");
    if (!m_sandbox->waitForLogMessage(byName.arg(played)))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));

    // Alt+O reaches the order, Down picks the next one.
    constexpr uint32_t downKey = 0xff54;
    QVERIFY(m_display->focus(window));
    QVERIFY(m_display->pressKey(window, 'o', VirtualDisplay::alt));
    QVERIFY(m_display->pressKey(window, downKey));
    const QString byLastPlayed = tiles + QStringLiteral("3 of 3, by last played: Star Harbor") +
                                 played +
                                 QStringLiteral("; Comet Run; Vanished Game · Not installed");
    if (!m_sandbox->waitForLogMessage(byLastPlayed))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    // Ctrl+F reaches the search.
    QVERIFY(m_display->pressKey(window, 'f', VirtualDisplay::control));
    QVERIFY(m_display->typeText(window, QStringLiteral("co")));
    if (!m_sandbox->waitForLogMessage(tiles + QStringLiteral("1 of 3, by last played: Comet Run")))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));

    // The next launcher still knows, and keeps the order.
    launcher = startTheNextLauncher(launcher, &window);
    QVERIFY(launcher);
    if (!window || !m_sandbox->waitForLogMessage(byLastPlayed))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    QVERIFY(m_display->requestClose(window));
    const LauncherRun run = m_sandbox->waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(m_sandbox->describe(run)));
}

void GameLibraryOnDisplayTest::aGameAddedEditedAndRemovedFromTheKeyboard()
{
    const QString handMade = m_games->writeScript(QStringLiteral("hand-made"));
    const QString cover = m_sandbox->root() + QStringLiteral("/cover.png");
    QImage picture(24, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(cover));
    const QString libraryFile = m_sandbox->dataHome() + QStringLiteral("/orvane/library.json");
    const QString tiles = QStringLiteral("[WINDOW] tiles: ");
    const auto waitForTiles = [&](const QString &line) {
        return LauncherSandbox::waitFor([&] {
            const QStringList logged = messagesStartingWith(m_sandbox->logLines(), tiles);
            return !logged.isEmpty() && logged.last() == tiles + line;
        });
    };

    QProcess *launcher = m_sandbox->start();
    uint32_t window = waitForLauncherWindow(*m_display);
    if (!window || !waitForTiles(QStringLiteral("2 of 2, by name: Star Harbor; "
                                                "Vanished Game · Not installed")))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));

    // Added: every field reached by its Alt key, nothing typed where it
    // does not belong.
    QVERIFY(m_display->focus(window));
    const QString longName = QStringLiteral("The Long Voyage of the Starship Endeavour");
    QVERIFY(m_display->pressKey(window, 'a', VirtualDisplay::alt));
    uint32_t dialog = 0;
    QVERIFY(LauncherSandbox::waitFor(
        [&] { return (dialog = m_display->viewableWindow(QStringLiteral("Add game"))) != 0; }));
    QVERIFY(m_display->focus(dialog));
    QVERIFY(m_display->typeText(dialog, longName));
    QVERIFY(m_display->pressKey(dialog, 'p', VirtualDisplay::alt));
    QVERIFY(m_display->typeText(dialog, handMade));
    QVERIFY(m_display->pressKey(dialog, 'c', VirtualDisplay::alt));
    QVERIFY(m_display->typeText(dialog, cover));
    QVERIFY(m_display->pressKey(dialog, returnKey));
    if (!waitForTiles(QStringLiteral("3 of 3, by name: Star Harbor; ") + longName +
                      QStringLiteral("; Vanished Game · Not installed")))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    QVERIFY(readTextFile(libraryFile).contains(QStringLiteral("\"cover\": \"") + cover));
    // The new game is the current one: Enter plays its program, with no
    // arguments, beside it.
    QVERIFY(m_display->pressKey(window, returnKey));
    QVERIFY(LauncherSandbox::waitFor([&] { return m_games->markerLines(handMade).size() == 1; }));
    QCOMPARE(m_games->markerLines(handMade).first(),
             QFileInfo(handMade).path() + QStringLiteral("||"));
    QVERIFY(m_games->release(handMade));
    QVERIFY(m_sandbox->waitForLogMessage(QStringLiteral("[WINDOW] ended: \"") + longName));

    // Edited: the name chosen again.
    QVERIFY(m_display->focus(window));
    QVERIFY(m_display->pressKey(window, 'e', VirtualDisplay::alt));
    QVERIFY(LauncherSandbox::waitFor(
        [&] { return (dialog = m_display->viewableWindow(QStringLiteral("Edit game"))) != 0; }));
    QVERIFY(m_display->focus(dialog));
    QVERIFY(m_display->pressKey(dialog, 'n', VirtualDisplay::alt));
    QVERIFY(m_display->pressKey(dialog, 'a', VirtualDisplay::control));
    QVERIFY(m_display->typeText(dialog, QStringLiteral("Hand Made")));
    QVERIFY(m_display->pressKey(dialog, returnKey));
    // Play time goes by the name a game is played under: the new name has none.
    const QString withHandMade =
        QStringLiteral("3 of 3, by name: Hand Made; Star Harbor; Vanished Game · Not installed");
    if (!waitForTiles(withHandMade))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));

    // Removed, then put back by Undo.
    QVERIFY(m_display->focus(window));
    QVERIFY(m_display->pressKey(window, 'r', VirtualDisplay::alt));
    if (!waitForTiles(QStringLiteral("2 of 2, by name: Star Harbor; "
                                     "Vanished Game · Not installed")))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    QVERIFY(!readTextFile(libraryFile).contains(QStringLiteral("Hand Made")));
    QVERIFY(m_display->pressKey(window, 'u', VirtualDisplay::alt));
    if (!waitForTiles(withHandMade))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));

    // The next launcher has the game as edited.
    launcher = startTheNextLauncher(launcher, &window);
    QVERIFY(launcher);
    if (!window || !waitForTiles(withHandMade))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    QVERIFY(m_display->requestClose(window));
    const LauncherRun run = m_sandbox->waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(m_sandbox->describe(run)));
}

void GameLibraryOnDisplayTest::aSmallScreenACrashAndASearchWithoutMatch()
{
    // A netbook's screen.
    prepare(QSize(1024, 600));
    const QString crasher = m_sandbox->root() + QStringLiteral("/games/comet-crash.sh");
    QVERIFY(writeFile(crasher, "#!/bin/sh\nkill -SEGV $$\n"));
    QVERIFY(QFile::setPermissions(crasher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(GameFixture::writeDesktopEntry(
        m_sandbox->dataHome(), QStringLiteral("comet-crash.desktop"),
        {QStringLiteral("Name=Comet Crash"), QStringLiteral("Exec=") + crasher,
         QStringLiteral("Categories=Game;")}));

    QProcess *launcher = m_sandbox->start();
    uint32_t window = waitForLauncherWindow(*m_display);
    const QString tiles = QStringLiteral("[WINDOW] tiles: ");
    if (!window || !m_sandbox->waitForLogMessage(tiles + QStringLiteral("3 of 3")))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    const QRect screen(0, 0, 1024, 600);
    const QRect opened = m_display->geometry(window);
    QVERIFY2(screen.contains(opened), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                     .arg(opened.x())
                                                     .arg(opened.y())
                                                     .arg(opened.width())
                                                     .arg(opened.height())));

    // A game that crashes is told, in a window of its own.
    const LauncherRun link = m_sandbox->run({QStringLiteral("orvane://play/Comet%20Crash")});
    QVERIFY2(link.finished && link.exitCode == 0, qPrintable(m_sandbox->describe(link)));
    const QString noticeTitle = QStringLiteral("Comet Crash crashed");
    uint32_t notice = 0;
    if (!LauncherSandbox::waitFor(
            [&] { return (notice = m_display->viewableWindow(noticeTitle)) != 0; }))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    // No window manager gives the new window the keyboard: the test does.
    QVERIFY(LauncherSandbox::waitFor([&] { return m_display->focus(notice); }));
    QVERIFY(m_display->pressKey(notice, returnKey));
    QVERIFY(LauncherSandbox::waitFor(
        [&] { return !m_display->viewableWindow(noticeTitle); }));

    // A search that matches nothing says so; Esc brings every game back.
    QVERIFY(LauncherSandbox::waitFor([&] { return m_display->focus(window); }));
    QVERIFY(m_display->pressKey(window, 'f', VirtualDisplay::control));
    QVERIFY(m_display->typeText(window, QStringLiteral("zzz")));
    if (!m_sandbox->waitForLogMessage(
            tiles + QStringLiteral("0 of 3, by name: No games match \u201czzz\u201d.")))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    constexpr uint32_t escapeKey = 0xff1b;
    QVERIFY(m_display->pressKey(window, escapeKey));
    if (!m_sandbox->waitForLogMessage(tiles + QStringLiteral("3 of 3, by name: Comet Crash")))
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));

    // Made smaller by the player, it comes back so.
    const QRect chosen(30, 20, 900, 520);
    QVERIFY(m_display->setGeometry(window, chosen));
    QVERIFY(LauncherSandbox::waitFor([&] { return m_display->geometry(window) == chosen; }));
    launcher = startTheNextLauncher(launcher, &window);
    QVERIFY(launcher && window);
    // Its size exactly; its place within Qt's guess of a frame that no
    // window manager draws here (a pixel).
    const auto keptPlace = [&] {
        const QRect now = m_display->geometry(window);
        return now.size() == chosen.size() &&
               (now.topLeft() - chosen.topLeft()).manhattanLength() <= 2;
    };
    const bool kept = LauncherSandbox::waitFor(keptPlace);
    const QRect reopened = m_display->geometry(window);
    QVERIFY2(kept, qPrintable(QStringLiteral("%1,%2 %3x%4")
                                       .arg(reopened.x())
                                       .arg(reopened.y())
                                       .arg(reopened.width())
                                       .arg(reopened.height())));
    QVERIFY(m_display->requestClose(window));
    const LauncherRun closed = m_sandbox->waitForExit(launcher);
    QVERIFY2(closed.finished && closed.exitCode == 0, qPrintable(m_sandbox->describe(closed)));
}

QTEST_GUILESS_MAIN(GameLibraryOnDisplayTest)
#include "tst_game_library_on_display.moc"
