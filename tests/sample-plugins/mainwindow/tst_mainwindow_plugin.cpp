// The main-window plugin, loaded from its library as the host loads it, in
// an application carrying the launcher's stylesheet, with a library made of
// desktop entries in private XDG folders whose games are small scripts.
#include "CommandLineTopic.h"
#include "GameFixture.h"
#include "GameHistoryTopic.h"
#include "GameSessionTopic.h"
#include "ReportsTopic.h"
#include "TestDirs.h"
#include "TestFiles.h"

#include <IMainWindow.h>
#include <IPlugin.h>
#include <IPluginManager.h>
#include <PluginInfo.h>
#include <olauncher/KeptOffPlugins.h>
#include <olauncher/OEvent.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPluginLoader>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// Filled by captureMessage() and emptied in init(). It stands outside the test class because a Qt
// message handler is a plain function pointer and can carry no object with it.
QStringList capturedMessages;

// Keeps the text of a log message and drops its type and context, which is enough to count
// messages by their wording. While it is installed the messages go into the list and not to Qt's
// default output, so a test installs it just for the stretch it wants to count.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedMessages.append(message);
}

// The host's plugin registry, reduced to what About asks: the plugins in
// service with their records, and the libraries turned down.
class LoadedPlugins : public IPluginManager
{
public:
    // The plugin has to exist and be non-null here, because its record is filled at once through
    // fillInfo() and not when somebody asks. The libraries turned down have no getter of their
    // own: they travel as a dynamic property on the object that object() returns.
    LoadedPlugins(const QUuid &loaded, IPlugin *plugin, const QVariantList &turnedDown)
        : m_loaded(loaded)
        , m_plugin(plugin)
    {
        m_object.setProperty(IPluginManager_turnedDownProperty, turnedDown);
        m_plugin->fillInfo(&m_info);
    }
    QObject *object() override { return &m_object; }
    QString managerText() override { return QString(); }
    // One identifier is known and any other is answered with nullptr, here and in getPluginInfo().
    // That is why aboutListsTheLoadedPlugins() can expect a single row in the dialog's plugin
    // list.
    IPlugin *getPlugin(const QUuid &id) override { return id == m_loaded ? m_plugin : nullptr; }
    PluginInfo *getPluginInfo(const QUuid &id) override
    {
        // Hands out the address of a member, so the record can be used as long as this manager
        // lives and no longer.
        return id == m_loaded ? &m_info : nullptr;
    }

private:
    // This class is not a QObject itself; the plain one here exists to carry the property set in
    // the constructor.
    QObject m_object;
    QUuid m_loaded;
    // Borrowed: the plugin object is deleted by stopPlugin(), not by this manager.
    IPlugin *m_plugin;
    PluginInfo m_info;
};

} // namespace

// Qt Test runs initTestCase() once and then, for each test and each row of its data, init(), the
// test and cleanup(). So each row gets its own folders, its own script "Star Harbor" and a freshly
// built plugin object, while the event bus, its subscription and the loaded library last for the
// whole run. Most tests act on the window through object names, and wait with the QTRY_ macros
// because the bus delivers queued and games are real processes.
class MainWindowPluginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void preparedHiddenThenShownWhenHostIsReady();
    void showsTheGamesOfDesktopEntries();
    void emptyLibraryShowsWhatToDo();
    void searchNarrowsTheLibrary_data();
    void searchNarrowsTheLibrary();
    void kindsFromTheEntriesNarrowTheLibrary();
    void sortOrdersTheLibrary_data();
    void sortOrdersTheLibrary();
    void aRunningGameCountsAsPlayedNow();
    void detailsTellTheChosenGame();
    void aGameAddedByHandIsGivenAKind();
    void noMatchSaysSoAndEscClearsTheSearch();
    void windowFitsTheScreenAndKeepsItsPlace();
    void reportsChoiceFollowsTheStatisticsPlugin();
    void aGameThatEndsBadlyIsTold_data();
    void aGameThatEndsBadlyIsTold();
    void tilesTellWhenAndHowLongAGameWasPlayed_data();
    void tilesTellWhenAndHowLongAGameWasPlayed();
    void tilesGrowWithTheWindow();
    void playStartsTheGameOnce_data();
    void playStartsTheGameOnce();
    void publishesEverySession_data();
    void publishesEverySession();
    void wrapperStartedGameRunsUntilItsLastProcessEnds();
    void addedGamesSurviveARestartUntilRemoved();
    void anUnreadableLibraryFileIsNeverOverwritten_data();
    void anUnreadableLibraryFileIsNeverOverwritten();
    void addDialogMnemonicsReachTheirFields_data();
    void addDialogMnemonicsReachTheirFields();
    void aLongNameShowsTwoLinesAfterAnAdd();
    void addGameRefusesWhatCannotWork_data();
    void addGameRefusesWhatCannotWork();
    void linksActOrGiveANotice_data();
    void linksActOrGiveANotice();
    void activityKeepsTheNewestEntries();
    void raisesOncePerBatchOfCommandLines();
    void tabReachesEveryControlWithAVisibleFocus();
    void gameMenuIsNamedMyGameAndFramed();
    void showsTheStylesheetColours();
    void aboutShowsTheVersions();
    void aboutListsTheLoadedPlugins();
    void keptOffPluginsAreToldAndCanBeTriedAgain();
    void endsTheEventLoop_data();
    void endsTheEventLoop();

private:
    // Loads the plugin and takes it through the host's start-up calls. The window stays hidden
    // until a test calls onHostReady(), and most tests pass no manager.
    void startPlugin(IPluginManager *manager = nullptr);
    // Ends the plugin and destroys its object, after which startPlugin() gives the next one.
    // Together the two calls make a restart on the same private folders, which is how tests check
    // what is kept on disk.
    void stopPlugin();
    QMainWindow *launcherWindow() const;
    template <typename T> T *child(const QString &name) const;
    QListWidget *gameList() const;
    QListWidgetItem *tile(const QString &name) const;
    QStringList activity() const;
    QAction *menuAction(const QString &text) const;
    void publishCommandLine(const QVariantMap &message);
    // The names of the tiles shown, in order.
    QStringList shownGames() const;
    // Deep Tide and Ash Valley beside Star Harbor, all three read.
    void addTwoGames();

    // Replaced in each init(), so nothing a test writes to its folders is found by the next one.
    // Within one test it stays, also across stopPlugin() and startPlugin().
    std::unique_ptr<TestDirs> m_dirs;
    // Writes the scripts that stand for games. A script's path is the key for markerLines(), which
    // tells how often and how it was run, and for release(), which lets it end.
    std::unique_ptr<GameFixture> m_games;
    QString m_script; // the game "Star Harbor"
    // The sessions published on the bus since init() cleared the list, in order of arrival.
    QList<QVariantMap> m_sessions;
    // The receiver of the subscription made in initTestCase(). It is a member so that it lives as
    // long as the test object whose m_sessions the subscription fills.
    QObject m_subscriber;
    // One loader serves the whole run. When the plugin object has been deleted, the loader's next
    // instance() call creates a new one from the library that is still loaded.
    QPluginLoader m_loader{QStringLiteral(ORVANE_PLUGIN_DIR "/libmainwindow.so")};
    // This and m_window are two interfaces of the same object, set by startPlugin(). Both point to
    // a deleted object between stopPlugin() and the next startPlugin().
    IPlugin *m_plugin = nullptr;
    IMainWindow *m_window = nullptr;
};

void MainWindowPluginTest::initTestCase()
{
    // The bus is set up ahead of the subscription below and of the first plugin, which is started
    // in init().
    OEvent::init();
    const QString styleSheet =
        readTextFile(QStringLiteral(ORVANE_SOURCE_DIR "/resources/qss/styles.qss"));
    // An empty text would leave the windows without the launcher's style, and the tests that
    // compare colours and focus frames would then fail far from the cause.
    QVERIFY(!styleSheet.isEmpty());
    qApp->setStyleSheet(styleSheet);
    // Made once for all tests, so m_sessions also receives what a previous test published late.
    // init() deals with that before it clears the list.
    OEvent::instance()->subscribe(GameSessionTopic::finished, &m_subscriber,
                                  [this](const QVariant &v) { m_sessions.append(v.toMap()); });
}

void MainWindowPluginTest::init()
{
    m_dirs = std::make_unique<TestDirs>();
    // The folders are switched before the fixture writes its entry and before the plugin is
    // started, so both work in this test's private folders.
    m_dirs->applyToThisProcess();
    // Only this test's entries: no system folder holds games.
    const QString system = m_dirs->path(QStringLiteral("system"));
    // The folder exists but is empty. Leaving XDG_DATA_DIRS unset would not do, since the XDG
    // rules then fall back to the system's own share folders and the installed games would be
    // counted too.
    QDir().mkpath(system);
    qputenv("XDG_DATA_DIRS", QFile::encodeName(system));
    m_games = std::make_unique<GameFixture>(m_dirs->path(QStringLiteral("games")));
    m_script = m_games->writeScript(QStringLiteral("star-harbor"));
    // arg() fills %1 with the script's path and leaves %U alone, because that is not a numbered
    // place. The entry thus keeps a real field code, and --from-entry lets a test see that the
    // arguments of the entry arrive.
    QVERIFY(GameFixture::writeDesktopEntry(m_dirs->dataHome(),
                                           QStringLiteral("star-harbor.desktop"),
                                           {QStringLiteral("Name=Star Harbor"),
                                            QStringLiteral("Exec=%1 --from-entry %U").arg(m_script),
                                            QStringLiteral("Categories=Game;")}));
    // The bus delivers queued: a session the last test published may still
    // be on its way, and must not count for this one.
    QCoreApplication::sendPostedEvents();
    m_sessions.clear();
    capturedMessages.clear();
    // Comes last: the desktop entry is on disk by now, and the bus and both lists hold nothing
    // from the test before.
    startPlugin();
}

// Runs after a failed test as well, so it must cope with a game left running and a message handler
// left installed. It goes through the scripts found in the folder and not just m_script, because
// several tests write more of them.
void MainWindowPluginTest::cleanup()
{
    // A game still running when the plugin goes is let go, not stopped.
    for (const QString &script : QDir(m_dirs->path(QStringLiteral("games")))
                                     .entryList({QStringLiteral("*.sh")}, QDir::Files))
        m_games->release(m_dirs->path(QStringLiteral("games/") + script));
    stopPlugin();
    // A window left behind would be a fault in the plugin's shutdown, and launcherWindow() could
    // find it in place of the next test's window.
    QVERIFY(!launcherWindow());
    qInstallMessageHandler(nullptr);
}

void MainWindowPluginTest::startPlugin(IPluginManager *manager)
{
    // Returns the living plugin object if there is one, and otherwise creates it.
    // aboutListsTheLoadedPlugins() relies on the first case: it asks for the object before it
    // calls this method and gets the same one started here.
    QObject *instance = m_loader.instance();
    QVERIFY2(instance, qPrintable(m_loader.errorString()));
    m_plugin = qobject_cast<IPlugin *>(instance);
    m_window = qobject_cast<IMainWindow *>(instance);
    QVERIFY(m_plugin && m_window);
    QCOMPARE(m_plugin->id(), QUuid(QStringLiteral("{243c31c1-2d9b-56cb-adac-def801894f8e}")));
    // In the host's order: the window is prepared before setup.
    m_window->prepareStartup(true);
    int initOrder = 500;
    // The order is passed by address because setup() may change it; the tests do not look at it
    // afterwards. A failure in this step or in start() ends the helper there, before the later
    // calls.
    QVERIFY(m_plugin->setup(manager, &initOrder));
    m_plugin->init();
    m_plugin->afterInit();
    QVERIFY(m_plugin->start());
}

void MainWindowPluginTest::stopPlugin()
{
    m_plugin->shutdown();
    // The object is deleted and the library stays loaded. shutdown() comes first, while the object
    // and its window are still whole.
    delete m_plugin->object();
}

// The plugin owns its window and hands out no pointer to it, so the window is picked from the
// application's top-level widgets by object name. It returns nullptr when there is none, which
// cleanup() uses to check that the window went with the plugin.
QMainWindow *MainWindowPluginTest::launcherWindow() const
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->objectName() == QLatin1String("LauncherWindow"))
            return qobject_cast<QMainWindow *>(window);
    }
    return nullptr;
}

// Both the object name and the type have to match, at any depth below the window; otherwise the
// result is nullptr. It needs a living window, so it cannot be called between stopPlugin() and
// startPlugin().
template <typename T> T *MainWindowPluginTest::child(const QString &name) const
{
    return launcherWindow()->findChild<T *>(name);
}

QListWidget *MainWindowPluginTest::gameList() const
{
    return child<QListWidget>(QStringLiteral("GameList"));
}

// A tile's text is the name, with a state or history on a second line once there is one. For "Star
// Harbor\nToday · 2 h 5 min" the first section is "Star Harbor", so a game is found whatever its
// second line says. Hidden tiles are found too, unlike in shownGames(), and the match is exact in
// case.
QListWidgetItem *MainWindowPluginTest::tile(const QString &name) const
{
    QListWidget *games = gameList();
    for (int row = 0; row < games->count(); ++row) {
        if (games->item(row)->text().section(QLatin1Char('\n'), 0, 0) == name)
            return games->item(row);
    }
    return nullptr;
}

// Reads the tooltips, not the visible text of the rows. The order is that of the list, newest
// first, and a missing list gives an empty result.
QStringList MainWindowPluginTest::activity() const
{
    QStringList texts;
    const auto *list = child<QListWidget>(QStringLiteral("ActivityList"));
    for (int row = 0; list && row < list->count(); ++row)
        texts.append(list->item(row)->toolTip());
    return texts;
}

// Compares without the mnemonic mark, so "&Quit" is found as "Quit"; text() returns a copy, so the
// action itself keeps its mark. The menu bar is searched before the rest of the window, and
// nullptr comes back when no action bears the text. endsTheEventLoop() makes use of that last
// case.
QAction *MainWindowPluginTest::menuAction(const QString &text) const
{
    const auto actions = launcherWindow()->menuBar()->findChildren<QAction *>();
    for (QAction *action : actions) {
        if (action->text().remove(QLatin1Char('&')) == text)
            return action;
    }
    const auto dockActions = launcherWindow()->findChildren<QAction *>();
    for (QAction *action : dockActions) {
        if (action->text().remove(QLatin1Char('&')) == text)
            return action;
    }
    return nullptr;
}

// Completes a message as a test may leave it: without a display text, the plain text is used for
// both. The bus delivers queued, so nothing has happened yet when this returns and the caller has
// to wait for the effect.
void MainWindowPluginTest::publishCommandLine(const QVariantMap &message)
{
    QVariantMap full = message;
    if (!full.contains(CommandLineTopic::displayText))
        full.insert(CommandLineTopic::displayText, full.value(CommandLineTopic::text));
    OEvent::instance()->publish(CommandLineTopic::received, full);
}

void MainWindowPluginTest::preparedHiddenThenShownWhenHostIsReady()
{
    QMainWindow *window = launcherWindow();
    QVERIFY(window);
    // The window has been built and started by init(), yet it must not show before the host says
    // it is ready.
    QVERIFY(!window->isVisible());
    QCOMPARE(window->windowTitle(), "Orvane");

    m_window->onHostReady();
    QVERIFY(window->isVisible());
    QVERIFY(!window->windowIcon().pixmap(32, 32).isNull());
}

void MainWindowPluginTest::showsTheGamesOfDesktopEntries()
{
    // An entry of another category, with a program that exists. It must stay out of the library,
    // so the count below is 2 and not 3.
    QVERIFY(GameFixture::writeDesktopEntry(m_dirs->dataHome(), "tool.desktop",
                                           {"Name=Tool", "Exec=sh", "Categories=Utility;"}));
    // The icon names a file that is not there, and the tile must still have a picture to show,
    // which is checked at 120x150 below.
    QVERIFY(GameFixture::writeDesktopEntry(
        m_dirs->dataHome(), "deep-tide.desktop",
        {"Name=Deep Tide", "Exec=sh", "Categories=Game;", "Icon=" + m_dirs->path("missing.png")}));
    menuAction(QStringLiteral("Look for games again"))->trigger();

    QTRY_COMPARE(gameList()->count(), 2);
    // By name and not by arrival: Star Harbor was on disk first and still comes second.
    QCOMPARE(gameList()->item(0)->text(), "Deep Tide");
    QCOMPARE(gameList()->item(1)->text(), "Star Harbor");
    QCOMPARE(gameList()->item(1)->data(Qt::AccessibleTextRole).toString(), "Star Harbor");
    QVERIFY(!gameList()->item(0)->icon().pixmap(QSize(120, 150)).isNull());
    QVERIFY(child<QWidget>(QStringLiteral("GameList"))->isVisibleTo(launcherWindow()));
}

void MainWindowPluginTest::searchNarrowsTheLibrary_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    // The rows cover a match inside a name and one in another case. The text "ar" occurs in both
    // words of "Star Harbor" but nowhere in "Deep Tide", so it leaves one game. An empty search
    // leaves all of them and "zzz" none.
    QTest::newRow("part of a name") << "tide" << QStringList{"Deep Tide"};
    QTest::newRow("other case") << "STAR" << QStringList{"Star Harbor"};
    QTest::newRow("in both") << "ar" << QStringList{"Star Harbor"};
    QTest::newRow("nothing typed") << "" << QStringList{"Deep Tide", "Star Harbor"};
    QTest::newRow("no such game") << "zzz" << QStringList();
}

void MainWindowPluginTest::searchNarrowsTheLibrary()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    QVERIFY(GameFixture::writeDesktopEntry(m_dirs->dataHome(), "deep-tide.desktop",
                                           {"Name=Deep Tide", "Exec=sh", "Categories=Game;"}));
    m_window->onHostReady();
    menuAction(QStringLiteral("Look for games again"))->trigger();
    QTRY_COMPARE(gameList()->count(), 2);

    auto *search = child<QLineEdit>(QStringLiteral("SearchField"));
    QVERIFY(search);
    QTest::keyClicks(search, typed);
    // A search hides tiles and does not take them out, so the count stays 2 throughout and the
    // hidden flag tells what the player sees.
    QStringList visible;
    for (int row = 0; row < gameList()->count(); ++row) {
        if (!gameList()->item(row)->isHidden())
            visible << gameList()->item(row)->text();
    }
    QCOMPARE(visible, shown);
    // Play acts on a game that is shown, or is off.
    const QListWidgetItem *current = gameList()->currentItem();
    // Both sides are true or both false. For "zzz" nothing is shown, and then there must be no
    // current tile or just a hidden one, and Play is off. For "tide" the current tile has to be a
    // visible one.
    QCOMPARE(current && !current->isHidden(), !shown.isEmpty());
    QCOMPARE(child<QPushButton>(QStringLiteral("PlayButton"))->isEnabled(), !shown.isEmpty());
    if (!shown.isEmpty())
        QCOMPARE(current->text(), shown.first());

    // A rescan keeps the search.
    menuAction(QStringLiteral("Look for games again"))->trigger();
    QTRY_COMPARE(gameList()->count(), 2);
    int stillShown = 0;
    for (int row = 0; row < gameList()->count(); ++row)
        stillShown += gameList()->item(row)->isHidden() ? 0 : 1;
    QCOMPARE(stillShown, shown.size());
    // Its clear button shows with text, and brings every game back.
    const QList<QAction *> clear = search->actions();
    // The clear button is the sole action of the field. It is found here without a name, so a
    // second action added to the field would need this lookup changed.
    QCOMPARE(clear.size(), 1);
    QCOMPARE(clear.first()->isVisible(), !typed.isEmpty());
    clear.first()->trigger();
    QVERIFY(search->text().isEmpty());
    QVERIFY(!clear.first()->isVisible());
    QCOMPARE(shownGames(), QStringList({"Deep Tide", "Star Harbor"}));
}

// Leaves out hidden tiles and cuts each text after the name, so a result can be compared with
// plain names whether or not a history or a running state stands below them.
QStringList MainWindowPluginTest::shownGames() const
{
    QStringList names;
    for (int row = 0; row < gameList()->count(); ++row) {
        if (!gameList()->item(row)->isHidden())
            names << gameList()->item(row)->text().section(QLatin1Char('\n'), 0, 0);
    }
    return names;
}

// The categories are chosen for kindsFromTheEntriesNarrowTheLibrary(): StrategyGame and ArcadeGame
// are kinds of game, while X-Fleet, KDE and Qt are not and must not be offered. It also calls
// onHostReady(), so the window is shown afterwards, and it waits until all three games are listed.
void MainWindowPluginTest::addTwoGames()
{
    QVERIFY(GameFixture::writeDesktopEntry(
        m_dirs->dataHome(), "deep-tide.desktop",
        {"Name=Deep Tide", "Exec=sh", "Categories=Game;StrategyGame;X-Fleet;"}));
    QVERIFY(GameFixture::writeDesktopEntry(
        m_dirs->dataHome(), "ash-valley.desktop",
        {"Name=Ash Valley", "Exec=sh", "Categories=Game;ArcadeGame;KDE;Qt;"}));
    m_window->onHostReady();
    menuAction(QStringLiteral("Look for games again"))->trigger();
    QTRY_COMPARE(gameList()->count(), 3);
}

void MainWindowPluginTest::kindsFromTheEntriesNarrowTheLibrary()
{
    m_window->onHostReady();
    auto *kinds = child<QComboBox>(QStringLiteral("CategoryChoice"));
    QVERIFY(kinds);
    // Star Harbor names no kind: nothing to choose.
    QTRY_COMPARE(gameList()->count(), 1);
    QVERIFY(!kinds->isVisibleTo(launcherWindow()));

    addTwoGames();
    QVERIFY(kinds->isVisibleTo(launcherWindow()));
    QStringList offered;
    for (int i = 0; i < kinds->count(); ++i)
        offered << kinds->itemText(i);
    // The choice for everything stands first and the kinds follow by name. Game itself and the
    // categories that are no kind of game are left out.
    QCOMPARE(offered, QStringList({"All games", "Arcade", "Strategy"}));

    kinds->setCurrentIndex(kinds->findText(QStringLiteral("Strategy")));
    QCOMPARE(shownGames(), QStringList{"Deep Tide"});
    QCOMPARE(gameList()->currentItem()->text(), "Deep Tide");
    // With the search, both must hold.
    QTest::keyClicks(child<QLineEdit>(QStringLiteral("SearchField")), QStringLiteral("star"));
    // "star" matches Star Harbor by name, but that game has no kind, and Deep Tide has the kind
    // but not the name. Nothing satisfies both.
    QCOMPARE(shownGames(), QStringList());
    child<QLineEdit>(QStringLiteral("SearchField"))->clear();
    // A rescan keeps the choice.
    menuAction(QStringLiteral("Look for games again"))->trigger();
    QTRY_COMPARE(gameList()->count(), 3);
    QCOMPARE(kinds->currentText(), "Strategy");
    QCOMPARE(shownGames(), QStringList{"Deep Tide"});
    // Index 0 is "All games", so the library is whole again and in order of name.
    kinds->setCurrentIndex(0);
    QCOMPARE(shownGames(), QStringList({"Ash Valley", "Deep Tide", "Star Harbor"}));
}

void MainWindowPluginTest::sortOrdersTheLibrary_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QStringList>("shown");
    // The histories published in the test make the orders differ. Star Harbor was played on 1
    // March for 10 minutes, Deep Tide 30 days earlier for 10 hours. The latest is thus Star Harbor
    // and the most played is Deep Tide. Ash Valley has no history and comes last in both.
    QTest::newRow("name") << "Name" << QStringList{"Ash Valley", "Deep Tide", "Star Harbor"};
    QTest::newRow("last played, never played last")
        << "Last played" << QStringList{"Star Harbor", "Deep Tide", "Ash Valley"};
    QTest::newRow("most played") << "Most played"
                                 << QStringList{"Deep Tide", "Star Harbor", "Ash Valley"};
}

void MainWindowPluginTest::sortOrdersTheLibrary()
{
    QFETCH(QString, order);
    QFETCH(QStringList, shown);
    addTwoGames();
    auto *sort = child<QComboBox>(QStringLiteral("SortChoice"));
    QVERIFY(sort);
    // Deep Tide stands in row 1 by name and in row 0 by time played. A selection kept by row would
    // end on another game, so this shows that it follows the game.
    gameList()->setCurrentItem(tile(QStringLiteral("Deep Tide")));
    sort->setCurrentIndex(sort->findText(order));

    // The history comes after the choice, as from a statistics plugin that
    // starts later; the tiles take their order from it then.
    const QDateTime march1(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    OEvent::instance()->publish(
        GameHistoryTopic::history,
        QVariantMap{{"Deep Tide", QVariantMap{{GameHistoryTopic::lastPlayed, march1.addDays(-30)},
                                              {GameHistoryTopic::playedMs, qint64(36000000)},
                                              {GameHistoryTopic::sessions, 3}}},
                    {"Star Harbor", QVariantMap{{GameHistoryTopic::lastPlayed, march1},
                                                {GameHistoryTopic::playedMs, qint64(600000)},
                                                {GameHistoryTopic::sessions, 1}}}});
    // A second line on the tile is the sign that the history has arrived. Without this wait the
    // order could be read while the message is still queued.
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor"))->text().contains(QLatin1Char('\n')));
    QCOMPARE(shownGames(), shown);
    // The game chosen stays chosen.
    QCOMPARE(gameList()->currentItem()->text().section(QLatin1Char('\n'), 0, 0), "Deep Tide");

    // The next window keeps the order.
    stopPlugin();
    // The new window starts on the same private folders, so the order it shows can come from what
    // the first one stored.
    startPlugin();
    QCOMPARE(child<QComboBox>(QStringLiteral("SortChoice"))->currentText(), order);
}

void MainWindowPluginTest::aRunningGameCountsAsPlayedNow()
{
    addTwoGames();
    auto *sort = child<QComboBox>(QStringLiteral("SortChoice"));
    sort->setCurrentIndex(sort->findText(QStringLiteral("Last played")));
    const QDateTime march1(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    OEvent::instance()->publish(
        GameHistoryTopic::history,
        QVariantMap{{"Deep Tide", QVariantMap{{GameHistoryTopic::lastPlayed, march1},
                                              {GameHistoryTopic::playedMs, qint64(600000)},
                                              {GameHistoryTopic::sessions, 1}}}});
    // One game has a history and leads. The two without one follow by name, which puts Star Harbor
    // last before it is started.
    QTRY_COMPARE(shownGames(), QStringList({"Deep Tide", "Ash Valley", "Star Harbor"}));

    gameList()->setCurrentItem(tile(QStringLiteral("Star Harbor")));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("PlayButton")), Qt::LeftButton);
    // The marker line shows that the script really runs, so the new order below is that of a
    // running game and not of a click alone.
    QTRY_COMPARE(m_games->markerLines(m_script).size(), 1);
    // No further history is published in between: running by itself puts Star Harbor ahead of Deep
    // Tide, which has a recorded date.
    QTRY_COMPARE(shownGames(), QStringList({"Star Harbor", "Deep Tide", "Ash Valley"}));
}

void MainWindowPluginTest::detailsTellTheChosenGame()
{
    QVERIFY(GameFixture::writeDesktopEntry(
        m_dirs->dataHome(), "deep-tide.desktop",
        {"Name=Deep Tide", "Comment=Command a fleet beneath the waves", "Exec=sh",
         "Categories=Game;StrategyGame;"}));
    m_window->onHostReady();
    menuAction(QStringLiteral("Look for games again"))->trigger();
    QTRY_COMPARE(gameList()->count(), 2);
    const QDateTime march1(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    // 7500000 ms are 7500 seconds, or 125 minutes, which the details must give as "2 h 5 min".
    OEvent::instance()->publish(
        GameHistoryTopic::history,
        QVariantMap{{"Deep Tide", QVariantMap{{GameHistoryTopic::lastPlayed, march1},
                                              {GameHistoryTopic::playedMs, qint64(7500000)},
                                              {GameHistoryTopic::sessions, 4}}}});
    gameList()->setCurrentItem(tile(QStringLiteral("Deep Tide")));
    auto *details = child<QWidget>(QStringLiteral("GameDetails"));
    QVERIFY(details->isVisible());
    QCOMPARE(child<QLabel>(QStringLiteral("DetailsName"))->text(), "Deep Tide");
    QCOMPARE(child<QLabel>(QStringLiteral("DetailsDescription"))->text(),
             "Command a fleet beneath the waves");
    QCOMPARE(child<QLabel>(QStringLiteral("DetailsKind"))->text(), "Strategy");
    // The history arrives queued, so this waits for it. The time played comes in the same message
    // and can be checked without waiting.
    QTRY_COMPARE(child<QLabel>(QStringLiteral("DetailsSessions"))->text(), "4");
    QVERIFY(child<QLabel>(QStringLiteral("DetailsPlayed"))->text().contains("2 h 5 min"));

    // Another game chosen: its own facts; a running one is played now.
    gameList()->setCurrentItem(tile(QStringLiteral("Star Harbor")));
    QCOMPARE(child<QLabel>(QStringLiteral("DetailsName"))->text(), "Star Harbor");
    // The history names Deep Tide alone, so a game missing from it counts as played in no session.
    QCOMPARE(child<QLabel>(QStringLiteral("DetailsSessions"))->text(), "0");
    QTest::mouseClick(child<QPushButton>(QStringLiteral("PlayButton")), Qt::LeftButton);
    QTRY_VERIFY(child<QLabel>(QStringLiteral("DetailsPlayed"))->text().startsWith("playing now"));

    // Nothing shown, nothing told.
    QTest::keyClicks(child<QLineEdit>(QStringLiteral("SearchField")), QStringLiteral("zzz"));
    // A search without a match leaves no tile to describe, and the details must go and not keep
    // the last game's facts.
    QVERIFY(!details->isVisible());
}

void MainWindowPluginTest::aGameAddedByHandIsGivenAKind()
{
    m_window->onHostReady();
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));
    // A found game's kind is its entry's: nothing to choose.
    gameList()->setCurrentItem(tile(QStringLiteral("Star Harbor")));
    auto *choice = child<QComboBox>(QStringLiteral("DetailsKindChoice"));
    QVERIFY(!choice->isVisibleTo(launcherWindow()));
    QVERIFY(child<QLabel>(QStringLiteral("DetailsKind"))->isVisibleTo(launcherWindow()));

    QTest::mouseClick(child<QPushButton>(QStringLiteral("AddGameButton")), Qt::LeftButton);
    QDialog *dialog = nullptr;
    // The assignment inside the macro is evaluated again on each try, so the pointer holds the
    // dialog as soon as it exists.
    QTRY_VERIFY((dialog = launcherWindow()->findChild<QDialog *>("AddGameDialog")));
    dialog->findChild<QLineEdit *>("GameName")->setText("Hand Made");
    dialog->findChild<QLineEdit *>("GameProgram")->setText(m_games->writeScript("hand-made"));
    dialog->accept();
    QTRY_VERIFY(tile(QStringLiteral("Hand Made")));
    // The first dialog has to be gone before the game is edited. Both dialogs carry the name
    // AddGameDialog, and the search further down would otherwise find the old one.
    QTRY_VERIFY(!launcherWindow()->findChild<QDialog *>("AddGameDialog"));
    gameList()->setCurrentItem(tile(QStringLiteral("Hand Made")));
    QVERIFY(choice->isVisibleTo(launcherWindow()));
    // A game added by hand has no desktop entry to take a kind from. It starts as "not named",
    // which is also the choice at index 0.
    QCOMPARE(choice->currentText(), "not named");

    // Chosen as a player does: the library's filter offers the kind at once.
    choice->setFocus();
    choice->setCurrentIndex(choice->findText(QStringLiteral("Card")));
    // A combo box does not emit activated() when its index is changed from code, just when a
    // person chooses. The signal is sent by hand so that the plugin sees a choice by the player.
    emit choice->activated(choice->currentIndex());
    auto *kinds = child<QComboBox>(QStringLiteral("CategoryChoice"));
    QVERIFY(kinds->isVisibleTo(launcherWindow()));
    kinds->setCurrentIndex(kinds->findText(QStringLiteral("Card")));
    QCOMPARE(shownGames(), QStringList{"Hand Made"});
    kinds->setCurrentIndex(0);

    // Kept in the library file, through an edit and a restart.
    gameList()->setCurrentItem(tile(QStringLiteral("Hand Made")));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("EditGameButton")), Qt::LeftButton);
    QTRY_VERIFY((dialog = launcherWindow()->findChild<QDialog *>("AddGameDialog")));
    // Just the name is changed. The kind is not touched in the dialog and must come through the
    // edit as well as the restart that follows.
    dialog->findChild<QLineEdit *>("GameName")->setText("Hand Made II");
    dialog->accept();
    QTRY_VERIFY(tile(QStringLiteral("Hand Made II")));
    stopPlugin();
    startPlugin();
    m_window->onHostReady();
    QTRY_VERIFY(tile(QStringLiteral("Hand Made II")));
    gameList()->setCurrentItem(tile(QStringLiteral("Hand Made II")));
    choice = child<QComboBox>(QStringLiteral("DetailsKindChoice"));
    QCOMPARE(choice->currentText(), "Card");

    // Taken back: no kind, and the filter has nothing to offer.
    choice->setCurrentIndex(0);
    emit choice->activated(0);
    // Star Harbor names no kind and Hand Made II has just lost its own, so the filter has no kind
    // left to offer and hides.
    QVERIFY(!child<QComboBox>(QStringLiteral("CategoryChoice"))->isVisibleTo(launcherWindow()));
    QFile library(m_dirs->dataHome() + QStringLiteral("/orvane/library.json"));
    QVERIFY(library.open(QIODevice::ReadOnly));
    const QJsonObject entry =
        QJsonDocument::fromJson(library.readAll()).object().value("games").toArray().at(0).toObject();
    QCOMPARE(entry.value("name").toString(), "Hand Made II");
    // The key is taken out of the entry and not kept with an empty value.
    QVERIFY(!entry.contains("category"));
}

void MainWindowPluginTest::noMatchSaysSoAndEscClearsTheSearch()
{
    m_window->onHostReady();
    // The keyboard focus checked below belongs to the active window, so the test waits until the
    // window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(launcherWindow()));
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));
    auto *search = child<QLineEdit>(QStringLiteral("SearchField"));
    auto *noMatch = child<QWidget>(QStringLiteral("NoMatch"));
    QVERIFY(!noMatch->isVisible());

    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("zzz"));
    QVERIFY(noMatch->isVisible());
    // The message takes the place of the list and does not stand beside it.
    QVERIFY(!gameList()->isVisible());
    QCOMPARE(child<QLabel>(QStringLiteral("NoMatchText"))->text(),
             QStringLiteral("No games match \u201czzz\u201d."));
    // The keyboard stays in the search.
    QCOMPARE(QApplication::focusWidget(), search);

    // Its button brings every game back.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("ClearSearchButton")), Qt::LeftButton);
    QVERIFY(search->text().isEmpty());
    QVERIFY(gameList()->isVisible());
    QCOMPARE(shownGames(), QStringList({"Star Harbor"}));

    // So does Esc, from the search and from the list.
    QTest::keyClicks(search, QStringLiteral("zzz"));
    QTest::keyClick(search, Qt::Key_Escape);
    QVERIFY(search->text().isEmpty());
    QVERIFY(gameList()->isVisible());
    // This text has a match, unlike "zzz", so the list stays visible and can take the focus for
    // the second Esc.
    QTest::keyClicks(search, QStringLiteral("star"));
    gameList()->setFocus();
    QTest::keyClick(gameList(), Qt::Key_Escape);
    QVERIFY(search->text().isEmpty());
}

void MainWindowPluginTest::windowFitsTheScreenAndKeepsItsPlace()
{
    m_window->onHostReady();
    QMainWindow *window = launcherWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The offscreen screen is 800x600: the window opens no taller than its
    // free area.
    const QRect free = window->screen()->availableGeometry();
    // What the window's layout lets it shrink to.
    const QSize smallest = window->layout()->minimumSize();
    const QRect frame = window->frameGeometry();
    const QString sizes = QStringLiteral("%1x%2 on %3x%4, minimum %5x%6")
                              .arg(frame.width())
                              .arg(frame.height())
                              .arg(free.width())
                              .arg(free.height())
                              .arg(smallest.width())
                              .arg(smallest.height());
    // The frame is compared, not the content, because the title bar and borders take room on the
    // screen too. The measured sizes go into the failure message, as they depend on the fonts of
    // the machine.
    QVERIFY2(frame.top() >= free.top() && frame.bottom() <= free.bottom(), qPrintable(sizes));
    // Narrower than 800 it cannot be; a netbook's 1024 it fits.
    QVERIFY2(frame.width() <= 1024, qPrintable(sizes));
    // A 1024x600 netbook screen, less a panel, holds the smallest window.
    QVERIFY2(smallest.width() <= 1024 &&
                 smallest.height() <= 600 - 48,
             qPrintable(sizes));

    // The place is off the corner so that it differs from a default one. expandedTo() takes the
    // larger value for each side: a smallest size of 820x470 would give 820x480. A window asked to
    // be smaller than its layout allows would not take the size, and the comparison below would
    // fail for that reason.
    const QRect chosen(free.topLeft() + QPoint(40, 40),
                       smallest.expandedTo(QSize(700, 480)));
    window->setGeometry(chosen);
    // The place has to be in effect before the plugin is stopped, or the old one could be the one
    // that is kept.
    QTRY_COMPARE(window->geometry(), chosen);
    stopPlugin();
    startPlugin();
    m_window->onHostReady();
    QVERIFY(QTest::qWaitForWindowExposed(launcherWindow()));
    QCOMPARE(launcherWindow()->geometry(), chosen);
}

void MainWindowPluginTest::reportsChoiceFollowsTheStatisticsPlugin()
{
    QAction *reports = launcherWindow()->findChild<QAction *>(QStringLiteral("SendReportsAction"));
    QVERIFY(reports);
    // No statistics plugin here: nothing is sent, nothing to choose.
    QVERIFY(!reports->isEnabled());

    QObject listener;
    QVariantList asked;
    // The listener takes the part of a statistics plugin: it receives what the window asks for,
    // and the messages published below are what such a plugin would report.
    OEvent::instance()->subscribe(ReportsTopic::setSending, &listener,
                                  [&](const QVariant &on) { asked.append(on); });
    // The first report of the state switches the choice on and also sets its check mark.
    OEvent::instance()->publish(ReportsTopic::sending, true);
    QTRY_VERIFY(reports->isEnabled());
    QVERIFY(reports->isChecked());
    // The choice is checked, so triggering it asks for sending to stop. One request with the value
    // false has to arrive, and nothing more.
    reports->trigger();
    QTRY_COMPARE(asked, QVariantList({false}));
    // The plugin's answer, which the check mark has to agree with.
    OEvent::instance()->publish(ReportsTopic::sending, false);
    QTRY_VERIFY(!reports->isChecked());
}

void MainWindowPluginTest::aGameThatEndsBadlyIsTold_data()
{
    QTest::addColumn<QString>("exitStatus");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<qint64>("ranMs");
    QTest::addColumn<QString>("title"); // empty: no notice
    // A crash is told even after an hour of play. An error code is told after 2 seconds but not
    // after 10 minutes, so the limit lies somewhere between the two. Code 0 is never told, however
    // short the run, and a failed start has its own message.
    QTest::newRow("crashed") << "crashed" << 0 << qint64(3600000) << "Star Harbor crashed";
    QTest::newRow("an error right after the start")
        << "normal" << 1 << qint64(2000) << "Star Harbor closed";
    QTest::newRow("an error after a while of play") << "normal" << 1 << qint64(600000) << "";
    QTest::newRow("quit normally at once") << "normal" << 0 << qint64(2000) << "";
    QTest::newRow("did not start (told by its own message)") << "failed" << 0 << qint64(0) << "";
}

void MainWindowPluginTest::aGameThatEndsBadlyIsTold()
{
    QFETCH(QString, exitStatus);
    QFETCH(int, exitCode);
    QFETCH(qint64, ranMs);
    QFETCH(QString, title);
    m_window->onHostReady();
    // No game is run here; the record is made by hand. The start is set back by the length of
    // play, so a session of 3600000 ms began an hour ago and ends now.
    const QDateTime started = QDateTime::currentDateTimeUtc().addMSecs(-ranMs);
    QVariantMap session{{GameSessionTopic::game, "Star Harbor"},
                        {GameSessionTopic::program, m_script},
                        {GameSessionTopic::started, started},
                        {GameSessionTopic::exitStatus, exitStatus}};
    // The record takes the shape of its case: a game that did not start gets no end and no
    // duration, and an exit code is added just for a normal end.
    if (exitStatus != QLatin1String("failed")) {
        session.insert(GameSessionTopic::ended, started.addMSecs(ranMs));
        session.insert(GameSessionTopic::durationMs, ranMs);
    }
    if (exitStatus == QLatin1String("normal"))
        session.insert(GameSessionTopic::exitCode, exitCode);
    OEvent::instance()->publish(GameSessionTopic::finished, session);
    // Both calls are needed before the absence of a notice means anything. The first delivers the
    // queued session, and the second lets what the plugin does about it happen. Checked right
    // after publish(), the quiet rows would pass even if a notice were on its way.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    auto *notice = launcherWindow()->findChild<QMessageBox *>(QStringLiteral("GameEndedNotice"));
    if (title.isEmpty()) {
        QVERIFY(!notice);
        return;
    }
    QTRY_VERIFY((notice = launcherWindow()->findChild<QMessageBox *>(
                     QStringLiteral("GameEndedNotice"))));
    // The title is the headline for the player and differs between a crash and an early close. The
    // checks below hold the text itself free of paths and exit codes.
    QCOMPARE(notice->windowTitle(), title);
    // In a player's words; the program one click away.
    QVERIFY(!notice->text().contains(m_script));
    QVERIFY(!notice->text().contains(QStringLiteral("exit"), Qt::CaseInsensitive));
    QVERIFY(notice->detailedText().contains(m_script));
    notice->close();
}

void MainWindowPluginTest::tilesTellWhenAndHowLongAGameWasPlayed_data()
{
    // Local time, because "Today" and "Yesterday" are days of the player's calendar. The rows
    // count back from this moment, and the record converts each to UTC.
    const QDateTime now = QDateTime::currentDateTime();
    QTest::addColumn<QVariant>("played");
    QTest::addColumn<QString>("text");
    const auto history = [](const QDateTime &last, qint64 playedMs) {
        return QVariant(QVariantMap{{GameHistoryTopic::lastPlayed, last.toUTC()},
                                    {GameHistoryTopic::playedMs, playedMs},
                                    {GameHistoryTopic::sessions, 1}});
    };
    // 7500000 ms are 2 hours and 5 minutes, and 2700000 ms in the next row are 45 minutes. The
    // 20000 ms after that are 20 seconds, too little for a minute, so the tile says "< 1 min".
    QTest::newRow("today, hours and minutes")
        << history(now, 7500000) << "Star Harbor\nToday · 2 h 5 min";
    QTest::newRow("yesterday, minutes")
        << history(now.addDays(-1), 2700000) << "Star Harbor\nYesterday · 45 min";
    QTest::newRow("days ago, under a minute")
        << history(now.addDays(-3), 20000) << "Star Harbor\n3 days ago · < 1 min";
    // Twelve hours and 59 seconds: the seconds are dropped, and as no whole minute remains the
    // minutes are left out as well. A date this far back is written out and not counted in days.
    QTest::newRow("long ago, many hours")
        << history(QDateTime(QDate(2020, 3, 5), QTime(12, 0), Qt::UTC), 12 * 3600000LL + 59000)
        << "Star Harbor\n5 Mar 2020 · 12 h";
    // A time of 0 means no length is known, so the second line ends after the day.
    QTest::newRow("no end seen: only when") << history(now, 0) << "Star Harbor\nToday";
    // An invalid value means that the history has no entry at all for the game, and the tile keeps
    // its name alone.
    QTest::newRow("never played") << QVariant() << "Star Harbor";
}

void MainWindowPluginTest::tilesTellWhenAndHowLongAGameWasPlayed()
{
    QFETCH(QVariant, played);
    QFETCH(QString, text);
    m_window->onHostReady();
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));
    // Another game is put in so that the history is never empty. In the "never played" row Star
    // Harbor is missing from it, and the test can still wait for the message to take effect.
    QVariantMap history{{"Another Game", QVariantMap{{GameHistoryTopic::lastPlayed,
                                                      QDateTime::currentDateTimeUtc()}}}};
    if (played.isValid())
        history.insert(QStringLiteral("Star Harbor"), played);
    OEvent::instance()->publish(GameHistoryTopic::history, history);
    // Read out as well, once the history is there.
    const auto spoken = [this] {
        return tile(QStringLiteral("Star Harbor"))->data(Qt::AccessibleTextRole).toString();
    };
    // The spoken text is what shows that the history has arrived. The visible text cannot serve
    // for that, since a game never played reads "Star Harbor" both before and after.
    QTRY_VERIFY2(spoken().contains(played.isValid() ? "last played" : "never played"),
                 qPrintable(spoken()));
    QCOMPARE(tile(QStringLiteral("Star Harbor"))->text(), text);
}

void MainWindowPluginTest::tilesGrowWithTheWindow()
{
    m_window->onHostReady();
    QMainWindow *window = launcherWindow();
    const QSize before = gameList()->gridSize();
    // The width left over beside the whole columns. A view 1000 wide with tiles of 180 holds 5
    // columns, which take 900 and leave 100. It is a lambda because the tile width changes with
    // each resize and has to be read anew.
    const auto gapAtTheRight = [this] {
        const int width = gameList()->viewport()->width();
        const int tile = gameList()->gridSize().width();
        return width - (width / tile) * tile;
    };
    const int scrollBar = gameList()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);

    window->resize(1920, 1080);
    // The tiles are laid out again some time after the resize, so the test waits for them to grow
    // before it measures the gap.
    QTRY_VERIFY(gameList()->gridSize().width() > before.width());
    QVERIFY(gameList()->iconSize().width() > 120);
    // Whole columns across: what is left is the scroll bar's room at most.
    QVERIFY2(gapAtTheRight() <= scrollBar + 8, qPrintable(QString::number(gapAtTheRight())));
    // Kept for the narrow window, which must show fewer columns than this one.
    const int columns = gameList()->viewport()->width() / gameList()->gridSize().width();
    QVERIFY2(columns >= 6, qPrintable(QString::number(columns)));

    // A narrow window has fewer columns, of tiles no smaller than a cover
    // needs, still across the whole width.
    window->resize(640, 600);
    // Waits for the new layout by its result. The gap measured below would otherwise still be that
    // of the wide window.
    QTRY_VERIFY(gameList()->viewport()->width() / gameList()->gridSize().width() < columns);
    QVERIFY(gameList()->gridSize().width() >= 150);
    QVERIFY2(gapAtTheRight() <= scrollBar + 8, qPrintable(QString::number(gapAtTheRight())));
}

void MainWindowPluginTest::emptyLibraryShowsWhatToDo()
{
    // The first reading has to be over, so that the game is seen to go and not merely never to
    // have come.
    QTRY_COMPARE(gameList()->count(), 1);
    QVERIFY(
        QFile::remove(m_dirs->dataHome() + QStringLiteral("/applications/star-harbor.desktop")));
    menuAction(QStringLiteral("Look for games again"))->trigger();

    auto *empty = child<QLabel>(QStringLiteral("EmptyLibrary"));
    QTRY_VERIFY(empty->isVisibleTo(launcherWindow()));
    QCOMPARE(gameList()->count(), 0);
    // isVisibleTo() asks whether the widget would show if the window did. The window has not been
    // shown in this test, and plain isVisible() would be false for everything in it.
    QVERIFY(!gameList()->isVisibleTo(launcherWindow()));
    QVERIFY(empty->text().contains(QStringLiteral("Add game")));
    QVERIFY(child<QPushButton>(QStringLiteral("AddGameButton"))->isEnabled());
    // The keyboard is where the empty library points, not on a hidden list.
    QCOMPARE(launcherWindow()->focusWidget(), child<QPushButton>(QStringLiteral("AddGameButton")));
    QVERIFY(!child<QPushButton>(QStringLiteral("PlayButton"))->isEnabled());
}

void MainWindowPluginTest::playStartsTheGameOnce_data()
{
    QTest::addColumn<QString>("how");
    // The value picks the branch in the play lambda of the test; one that matches no named branch
    // goes to the context menu.
    QTest::newRow("Play button") << "button";
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("double-click") << "double-click";
    QTest::newRow("game menu") << "menu";
}

void MainWindowPluginTest::playStartsTheGameOnce()
{
    QFETCH(QString, how);
    m_window->onHostReady();
    QVERIFY(QTest::qWaitForWindowExposed(launcherWindow()));
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));
    QListWidget *games = gameList();
    // In the coordinates of the list's viewport, which both the mouse events and the context menu
    // signal expect.
    const QPoint onTile = games->visualItemRect(tile(QStringLiteral("Star Harbor"))).center();

    // Called twice, once with the game idle and once with it running, so each way of starting is
    // also tried as a second start.
    const auto play = [&] {
        if (how == QLatin1String("button")) {
            QTest::mouseClick(child<QPushButton>(QStringLiteral("PlayButton")), Qt::LeftButton);
        } else if (how == QLatin1String("Enter")) {
            games->setFocus();
            QTest::keyClick(games, Qt::Key_Return);
        } else if (how == QLatin1String("double-click")) {
            // A person's double-click begins with a single click on the tile, so that is sent
            // first.
            QTest::mouseClick(games->viewport(), Qt::LeftButton, {}, onTile);
            QTest::mouseDClick(games->viewport(), Qt::LeftButton, {}, onTile);
        } else {
            // The signal is sent directly in place of a right click. The menu it opens is then
            // found as the active popup, since it belongs to no name the test could look up from
            // the window.
            emit games->customContextMenuRequested(onTile);
            QMenu *menu = nullptr;
            QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
            const auto actions = menu->actions();
            for (QAction *action : actions) {
                if (action->text() == QLatin1String("Play"))
                    action->trigger();
            }
            menu->close();
        }
    };
    play();
    // A marker line is the script's own record of one run: the folder it ran in, then its
    // arguments. Counting the lines therefore counts real starts, and the line itself shows that
    // the entry's --from-entry came through.
    QTRY_COMPARE(m_games->markerLines(m_script).size(), 1);
    // Where a desktop starts it, with %U dropped.
    QCOMPARE(m_games->markerLines(m_script).first(), QDir::homePath() + "|--from-entry|");
    QTRY_VERIFY(tile("Star Harbor")->text().contains(QStringLiteral("Running")));
    QCOMPARE(tile("Star Harbor")->data(Qt::AccessibleTextRole).toString(), "Star Harbor, running");
    QVERIFY(!child<QPushButton>(QStringLiteral("PlayButton"))->isEnabled());

    // A running game is not started a second time.
    play();
    // That nothing more is started cannot be waited for by a condition, so the test gives a second
    // start half a second to show up.
    QTest::qWait(500);
    QCOMPARE(m_games->markerLines(m_script).size(), 1);

    QVERIFY(m_games->release(m_script));
    // The text has to return to the bare name, as no history is published in this test. The long
    // limit is a ceiling for slow machines; the wait ends as soon as the text fits.
    QTRY_COMPARE_WITH_TIMEOUT(tile("Star Harbor")->text(), "Star Harbor", 20000);
    QVERIFY(child<QPushButton>(QStringLiteral("PlayButton"))->isEnabled());
    // One entry although the game was asked for twice, so the refused second start is not listed
    // as a start.
    QCOMPARE(activity().filter(QStringLiteral("Started Star Harbor")).size(), 1);
}

void MainWindowPluginTest::publishesEverySession_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("exitCode"); // -1: no exit code in the record
    QTest::addColumn<QString>("program");
    // What the tile says besides the name, before Play and after the game.
    QTest::addColumn<QString>("state");
    // What the player is told when it does not start.
    QTest::addColumn<QString>("said");

    // The test puts the path of the Star Harbor script in place of %1 and that of a script ending
    // with 3 in place of %2. The rows cannot hold the paths, because those exist just once the
    // folders of the test have been made.
    QTest::newRow("ends with 0") << "%1"
                                 << "normal" << 0 << "%1" << QString() << QString();
    QTest::newRow("ends with 3") << "%2"
                                 << "normal" << 3 << "%2" << QString() << QString();
    // The raw string keeps two backslashes before each dollar sign. Reading the entry turns each
    // pair into one, and the quoting rules of Exec then turn \$ into a plain $. The shell receives
    // kill -9 $$ and kills itself, which counts as a crash and leaves no exit code.
    QTest::newRow("killed") << R"(sh -c "kill -9 \\$\\$")"
                            << "crashed" << -1 << "/bin/sh" << QString() << QString();
    // A missing program is noticed before Play is pressed, as the tile already says "Not
    // installed". This row has a full path; the next has a bare name that has to be looked for on
    // the search path.
    QTest::newRow("no such program")
        << "/no/such/game --x"
        << "failed" << -1 << "/no/such/game"
        << "Not installed"
        << "“Star Harbor” is not installed: its program is not on this computer.";
    QTest::newRow("not on the path")
        << "no-such-game-anywhere"
        << "failed" << -1 << "no-such-game-anywhere"
        << "Not installed"
        << "“Star Harbor” is not installed: its program is not on this computer.";
    // The file exists but cannot be run, so the tile shows no state beforehand and the failure
    // comes with the start. The advice to the player differs for the same reason.
    QTest::newRow("not a program")
        << "/etc/hostname"
        << "failed" << -1 << "/etc/hostname" << QString()
        << "“Star Harbor” could not be started. Its installation may be incomplete: try "
           "installing it again.";
}

void MainWindowPluginTest::publishesEverySession()
{
    QFETCH(QString, exec);
    QFETCH(QString, status);
    QFETCH(int, exitCode);
    QFETCH(QString, program);
    QFETCH(QString, state);
    QFETCH(QString, said);
    const QString tileText =
        state.isEmpty() ? QStringLiteral("Star Harbor") : QStringLiteral("Star Harbor\n") + state;
    const QString three = m_games->writeScript(QStringLiteral("three"), 3);
    // Both scripts are released before either is started, so a game begins and ends without
    // waiting for the test.
    m_games->release(m_script);
    m_games->release(three);
    // Fills in the paths by plain replacement. Rows such as /etc/hostname hold neither mark and
    // pass through unchanged.
    const auto withScripts = [&](QString text) {
        return text.replace(QStringLiteral("%1"), m_script).replace(QStringLiteral("%2"), three);
    };
    exec = withScripts(exec);
    program = withScripts(program);
    // Links are followed here and again for the published path, because /bin/sh is a link on many
    // systems and either name would be right. A program that does not exist has no such form and
    // is compared as written.
    if (QFileInfo::exists(program))
        program = QFileInfo(program).canonicalFilePath();
    // Uses the file name of the entry written in init(), so it replaces that one and the library
    // still holds a single game.
    QVERIFY(
        GameFixture::writeDesktopEntry(m_dirs->dataHome(), "star-harbor.desktop",
                                       {"Name=Star Harbor", "Exec=" + exec, "Categories=Game;"}));
    menuAction(QStringLiteral("Look for games again"))->trigger();
    m_window->onHostReady();
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));
    QCOMPARE(tile(QStringLiteral("Star Harbor"))->text(), tileText);

    const QDateTime before = QDateTime::currentDateTimeUtc();
    QTest::mouseClick(child<QPushButton>(QStringLiteral("PlayButton")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_sessions.size(), 1, 20000);
    const QVariantMap session = m_sessions.first();
    QCOMPARE(session.value(GameSessionTopic::game).toString(), "Star Harbor");
    QString published = session.value(GameSessionTopic::program).toString();
    if (QFileInfo::exists(published))
        published = QFileInfo(published).canonicalFilePath();
    QCOMPARE(published, program);
    QCOMPARE(session.value(GameSessionTopic::exitStatus).toString(), status);
    // The exit code is absent from the record of a crash or a failed start, not merely zero. In
    // the table, -1 stands for that.
    QCOMPARE(session.contains(GameSessionTopic::exitCode), exitCode >= 0);
    if (exitCode >= 0)
        QCOMPARE(session.value(GameSessionTopic::exitCode).toInt(), exitCode);
    const QDateTime started = session.value(GameSessionTopic::started).toDateTime();
    const QDateTime ended = session.value(GameSessionTopic::ended).toDateTime();
    QCOMPARE(started.timeSpec(), Qt::UTC);
    // The start may lie up to a second before the moment noted ahead of the click, and no earlier.
    // The duration must agree with the two times to the millisecond.
    QVERIFY(before.msecsTo(started) >= -1000 && started <= ended);
    QCOMPARE(session.value(GameSessionTopic::durationMs).toLongLong(), started.msecsTo(ended));

    // A game that did not start says so in the player's words; the program
    // and the system's reason are in the details.
    auto *failure = launcherWindow()->findChild<QMessageBox *>(QStringLiteral("PlayFailure"));
    // Compares two truth values: the message has to exist for a failed start and has to be absent
    // for the other endings.
    QCOMPARE(failure != nullptr, status == QLatin1String("failed"));
    if (failure) {
        QVERIFY(failure->isVisible());
        QCOMPARE(failure->text(), said);
        // The first word of the command, so for "/no/such/game --x" the details must name
        // /no/such/game.
        QVERIFY2(failure->detailedText().contains(exec.section(QLatin1Char(' '), 0, 0)),
                 qPrintable(failure->detailedText()));
        failure->close();
    }
    // The state before Play comes back afterwards: the bare name for a game that ran, and "Not
    // installed" where the program is missing.
    QTRY_COMPARE(tile("Star Harbor")->text(), tileText);
}

// Many games start through a script (or a compatibility layer) that starts
// the real game in the background and ends at once: the game is running
// until its last process ends, and its session lasts as long.
void MainWindowPluginTest::wrapperStartedGameRunsUntilItsLastProcessEnds()
{
    const QString wrapper = m_dirs->path(QStringLiteral("games/start-star-harbor.sh"));
    QFile script(wrapper);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The wrapper starts the game in the background with its own arguments, writes its process
    // number to a file beside it and ends. Both paths are filled in by one arg() call, so a
    // percent sign in the first cannot be taken for the place of the second. The shell's $$ is no
    // numbered place and stays.
    script.write(QStringLiteral("#!/bin/sh\n'%1' \"$@\" &\necho $$ > '%2.pid'\nexit 0\n")
                     .arg(m_script, wrapper)
                     .toUtf8());
    script.close();
    // Without the execute right the wrapper could not be started as a program.
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(GameFixture::writeDesktopEntry(m_dirs->dataHome(),
                                           QStringLiteral("star-harbor.desktop"),
                                           {QStringLiteral("Name=Star Harbor"),
                                            QStringLiteral("Exec=%1 --from-entry").arg(wrapper),
                                            QStringLiteral("Categories=Game;")}));
    menuAction(QStringLiteral("Look for games again"))->trigger();
    m_window->onHostReady();
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));

    QTest::mouseClick(child<QPushButton>(QStringLiteral("PlayButton")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_games->markerLines(m_script).size(), 1, 20000);
    // The wrapper has ended and been reaped; the game runs on.
    QFile wrapperPid(wrapper + QStringLiteral(".pid"));
    // The shell creates the file before it writes the number into it, so the test waits for
    // content and not for mere existence.
    QTRY_VERIFY(wrapperPid.size() > 0);
    QVERIFY(wrapperPid.open(QIODevice::ReadOnly));
    // An ended process keeps its folder under /proc until its parent has collected it. The
    // folder's disappearance therefore shows both that the wrapper ended and that it was
    // collected.
    const QString wrapperProcess =
        QStringLiteral("/proc/") + QString::fromLatin1(wrapperPid.readAll().trimmed());
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(wrapperProcess), 20000);
    // Gives the plugin the chance to react to the wrapper's end. Without it, the checks that the
    // game still counts as running could pass just because the news had not come through.
    QCoreApplication::processEvents();
    QVERIFY2(tile("Star Harbor")->text().contains(QStringLiteral("Running")),
             qPrintable(tile("Star Harbor")->text()));
    QVERIFY(!child<QPushButton>(QStringLiteral("PlayButton"))->isEnabled());
    QVERIFY(m_sessions.isEmpty());

    // Taken before the release, so an end that belongs to the real game cannot lie earlier. An end
    // at the time of the wrapper's exit would give a negative difference.
    const QDateTime released = QDateTime::currentDateTimeUtc();
    QVERIFY(m_games->release(m_script));
    QTRY_COMPARE_WITH_TIMEOUT(m_sessions.size(), 1, 20000);
    const QVariantMap session = m_sessions.first();
    QCOMPARE(session.value(GameSessionTopic::exitStatus).toString(), QStringLiteral("normal"));
    // The game ends within a tenth of a second of its release; the session
    // with it, within a second.
    const QDateTime ended = session.value(GameSessionTopic::ended).toDateTime();
    QVERIFY2(released.msecsTo(ended) >= 0 && released.msecsTo(ended) < 1000,
             qPrintable(QString::number(released.msecsTo(ended))));
    QTRY_COMPARE(tile("Star Harbor")->text(), QStringLiteral("Star Harbor"));
    QVERIFY(child<QPushButton>(QStringLiteral("PlayButton"))->isEnabled());
}

void MainWindowPluginTest::addedGamesSurviveARestartUntilRemoved()
{
    m_window->onHostReady();
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));
    const QString handMade = m_games->writeScript(QStringLiteral("hand-made"));

    QTest::mouseClick(child<QPushButton>(QStringLiteral("AddGameButton")), Qt::LeftButton);
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = launcherWindow()->findChild<QDialog *>("AddGameDialog")));
    dialog->findChild<QLineEdit *>("GameName")->setText("Hand Made");
    dialog->findChild<QLineEdit *>("GameProgram")->setText(handMade);
    dialog->findChild<QLineEdit *>("GameArguments")->setText(R"(--level "two words")");
    dialog->accept();
    QTRY_VERIFY(tile(QStringLiteral("Hand Made")));
    const QString library = m_dirs->dataHome() + QStringLiteral("/orvane/library.json");
    QVERIFY(QFile::exists(library));
    // The mask keeps the rights of owner, group and others and leaves out Qt's separate bits for
    // the current user, 0x0700, which repeat the owner's here. What remains must be 0x6000, read
    // and write for the owner and nothing for anybody else.
    QCOMPARE(int(QFile::permissions(library)) & 0x7077, int(QFile::ReadOwner | QFile::WriteOwner));

    // The game added by hand has to come back from the library file, beside the one that is found
    // through its desktop entry.
    stopPlugin();
    startPlugin();
    m_window->onHostReady();
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));
    QVERIFY(tile(QStringLiteral("Hand Made")));

    // Played beside its program, with its arguments as entered.
    gameList()->setCurrentItem(tile(QStringLiteral("Hand Made")));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("PlayButton")), Qt::LeftButton);
    // The run is recorded with the folder of the program, where a found game would run in the home
    // folder. The quotes around "two words" belong to the entered text and are gone by the time
    // the script gets them.
    QTRY_COMPARE(m_games->markerLines(handMade),
                 QStringList(m_dirs->path("games") + "|--level two words|"));
    m_games->release(handMade);
    QTRY_COMPARE(tile("Hand Made")->text(), "Hand Made");

    // Edited: name and arguments, kept across a restart.
    gameList()->setCurrentItem(tile(QStringLiteral("Hand Made")));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("EditGameButton")), Qt::LeftButton);
    QTRY_VERIFY((dialog = launcherWindow()->findChild<QDialog *>("AddGameDialog")));
    QCOMPARE(dialog->findChild<QLineEdit *>("GameArguments")->text(), R"(--level "two words")");
    dialog->findChild<QLineEdit *>("GameName")->setText("Hand Made II");
    dialog->findChild<QLineEdit *>("GameArguments")->setText(R"(--level "three words")");
    dialog->accept();
    QTRY_VERIFY(tile(QStringLiteral("Hand Made II")));
    stopPlugin();
    startPlugin();
    m_window->onHostReady();
    QTRY_VERIFY(tile(QStringLiteral("Hand Made II")));
    // The edit renamed the game and did not add a second one under the new name.
    QVERIFY(!tile(QStringLiteral("Hand Made")));
    gameList()->setCurrentItem(tile(QStringLiteral("Hand Made II")));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("EditGameButton")), Qt::LeftButton);
    QTRY_VERIFY((dialog = launcherWindow()->findChild<QDialog *>("AddGameDialog")));
    QCOMPARE(dialog->findChild<QLineEdit *>("GameArguments")->text(), R"(--level "three words")");
    // Back to the first name, which the checks on removing and undoing below look for.
    dialog->findChild<QLineEdit *>("GameName")->setText("Hand Made");
    dialog->accept();
    QTRY_VERIFY(tile(QStringLiteral("Hand Made")));

    // Only games added by hand can be edited or removed.
    gameList()->setCurrentItem(tile(QStringLiteral("Star Harbor")));
    QVERIFY(!child<QPushButton>(QStringLiteral("RemoveButton"))->isEnabled());
    QVERIFY(!child<QPushButton>(QStringLiteral("EditGameButton"))->isEnabled());
    gameList()->setCurrentItem(tile(QStringLiteral("Hand Made")));
    QVERIFY(child<QPushButton>(QStringLiteral("RemoveButton"))->isEnabled());
    QTest::mouseClick(child<QPushButton>(QStringLiteral("RemoveButton")), Qt::LeftButton);
    QVERIFY(!tile(QStringLiteral("Hand Made")));
    QVERIFY(!readTextFile(library).contains(QStringLiteral("Hand Made")));
    // The selection stays near, not back on the first tile.
    QCOMPARE(gameList()->currentRow(), gameList()->count() - 1);

    // Undone: back in the list and in the file, and selected.
    auto *undo = child<QPushButton>(QStringLiteral("UndoButton"));
    QVERIFY(undo->isVisibleTo(launcherWindow()));
    QVERIFY2(child<QLabel>(QStringLiteral("Notice"))->text().contains(QStringLiteral("Hand Made")),
             qPrintable(child<QLabel>(QStringLiteral("Notice"))->text()));
    QTest::mouseClick(undo, Qt::LeftButton);
    QVERIFY(tile(QStringLiteral("Hand Made")));
    QCOMPARE(gameList()->currentItem(), tile(QStringLiteral("Hand Made")));
    QVERIFY(readTextFile(library).contains(QStringLiteral("Hand Made")));
    // Undo holds for one removal and is offered no longer once it is used.
    QVERIFY(!undo->isVisibleTo(launcherWindow()));

    // Removed for good.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("RemoveButton")), Qt::LeftButton);
    QVERIFY(!tile(QStringLiteral("Hand Made")));

    // The last removal was not undone, and a restart shows that it reached the file too.
    stopPlugin();
    startPlugin();
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));
    // Needs no wait of its own: the line before has already waited until the library was listed.
    QVERIFY(!tile(QStringLiteral("Hand Made")));
}

void MainWindowPluginTest::anUnreadableLibraryFileIsNeverOverwritten_data()
{
    QTest::addColumn<QByteArray>("cut");
    // Not valid JSON: the text breaks off inside a string, as after an interrupted write.
    QTest::newRow("cut short") << QByteArray(R"({"games": [{"id": "manual:1", "name": "Kept)");
    // Valid JSON of the wrong shape, with "games" as an object where a list belongs. Code that
    // asks just whether the text can be parsed would see a library without games and might write
    // over it.
    QTest::newRow("games as an object")
        << QByteArray(R"({"games": {"one": {"id": "manual:1", "name": "A", "program": "sh"},)"
                      R"( "two": {"id": "manual:2", "name": "B", "program": "sh"}}})");
}

void MainWindowPluginTest::anUnreadableLibraryFileIsNeverOverwritten()
{
    QFETCH(QByteArray, cut);
    // The file has to be in place before the plugin starts, and init() has already started one.
    stopPlugin();
    const QString library = m_dirs->dataHome() + QStringLiteral("/orvane/library.json");
    QVERIFY(QDir().mkpath(QFileInfo(library).path()));
    QFile file(library);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(cut);
    file.close();
    startPlugin();
    m_window->onHostReady();

    auto *notice = child<QLabel>(QStringLiteral("Notice"));
    QVERIFY(notice->isVisibleTo(launcherWindow()));
    // The player is told which file it is, so the full path has to be in the text.
    QVERIFY2(notice->text().contains(library), qPrintable(notice->text()));
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));

    QTest::mouseClick(child<QPushButton>(QStringLiteral("AddGameButton")), Qt::LeftButton);
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = launcherWindow()->findChild<QDialog *>("AddGameDialog")));
    dialog->findChild<QLineEdit *>("GameName")->setText("New");
    // A program that is accepted in other tests, so the refusal comes from the library file and
    // not from what was entered.
    dialog->findChild<QLineEdit *>("GameProgram")->setText("sh");
    dialog->accept();
    QMessageBox *said = nullptr;
    QTRY_VERIFY((said = launcherWindow()->findChild<QMessageBox *>()));
    QVERIFY2(said->text().contains(library), qPrintable(said->text()));
    said->close();
    QVERIFY(!tile(QStringLiteral("New")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Byte for byte: the file was neither rewritten nor added to, although the player confirmed
    // the dialog.
    QCOMPARE(file.readAll(), cut);
}

void MainWindowPluginTest::addDialogMnemonicsReachTheirFields_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("field");
    QTest::newRow("Alt+N") << int(Qt::Key_N) << "GameName";
    QTest::newRow("Alt+P") << int(Qt::Key_P) << "GameProgram";
    QTest::newRow("Alt+A") << int(Qt::Key_A) << "GameArguments";
    QTest::newRow("Alt+C") << int(Qt::Key_C) << "GameCover";
}

void MainWindowPluginTest::addDialogMnemonicsReachTheirFields()
{
    QFETCH(int, key);
    QFETCH(QString, field);
    m_window->onHostReady();
    QTest::mouseClick(child<QPushButton>(QStringLiteral("AddGameButton")), Qt::LeftButton);
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = launcherWindow()->findChild<QDialog *>("AddGameDialog")));
    // Shortcuts and the application's focus widget both depend on the active window, so the dialog
    // is made active and waited for.
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    auto *arguments = dialog->findChild<QLineEdit *>("GameArguments");
    auto *target = dialog->findChild<QLineEdit *>(field);
    QVERIFY(arguments && target);
    // Typed from another field: the key moves the focus and types nothing.
    arguments->setFocus();
    arguments->setText(QStringLiteral("$HOME"));
    QCOMPARE(QApplication::focusWidget(), arguments);
    // Sent to the arguments field, so a key that is not taken as a mnemonic would land there as
    // text. In the Alt+A row that field is also the target, and the row then shows that nothing
    // was typed.
    QTest::keyClick(arguments, Qt::Key(key), Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), target);
    QCOMPARE(arguments->text(), QStringLiteral("$HOME"));
    // No label shows its mnemonic as a literal '&'.
    const auto labels = dialog->findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        // A label turns & into an underlined letter when it has a buddy to pass the focus to.
        // Without one the sign is shown as it stands.
        if (label->text().contains(QLatin1Char('&')))
            QVERIFY2(label->buddy(), qPrintable(label->text()));
    }
    dialog->reject();
}

void MainWindowPluginTest::aLongNameShowsTwoLinesAfterAnAdd()
{
    m_window->onHostReady();
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));
    // Long enough to need a second line at the width of a tile, where "Star Harbor" fits on one
    // and serves as the measure.
    const QString longName = QStringLiteral("The Long Voyage of the Starship Endeavour");
    QTest::mouseClick(child<QPushButton>(QStringLiteral("AddGameButton")), Qt::LeftButton);
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = launcherWindow()->findChild<QDialog *>("AddGameDialog")));
    dialog->findChild<QLineEdit *>("GameName")->setText(longName);
    dialog->findChild<QLineEdit *>("GameProgram")->setText(QStringLiteral("sh"));
    dialog->accept();
    QTRY_VERIFY(tile(longName));

    // The long name's tile is as tall as two lines need; the short one's is not.
    const QListWidget *games = gameList();
    const int lineHeight = games->fontMetrics().height();
    const int shortHeight = games->visualItemRect(tile(QStringLiteral("Star Harbor"))).height();
    const int longHeight = games->visualItemRect(tile(longName)).height();
    // The difference must be at least one line of the list's own font, so the check holds for
    // whatever font the machine has. A layout that still used the height for a short name after
    // the add would give no difference.
    QVERIFY2(longHeight >= shortHeight + lineHeight,
             qPrintable(QStringLiteral("%1 vs %2").arg(longHeight).arg(shortHeight)));
}

void MainWindowPluginTest::addGameRefusesWhatCannotWork_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("cover");
    QTest::addColumn<QString>("problem");

    // Names are compared without regard to case, as "star harbor" is refused beside Star Harbor.
    // In the rows with README.md the file exists, so it is its content or its rights that are
    // refused and not a missing path.
    QTest::newRow("name already in the library") << "star harbor"
                                                 << "sh"
                                                 << ""
                                                 << "already in the library";
    QTest::newRow("program that does not exist") << "New"
                                                 << "/no/such/program"
                                                 << ""
                                                 << "not a program";
    QTest::newRow("file that is not a program")
        << "New" << QString(ORVANE_SOURCE_DIR "/README.md") << ""
        << "not a program";
    QTest::newRow("cover that is not an image")
        << "New"
        << "sh" << QString(ORVANE_SOURCE_DIR "/README.md") << "not an image";
}

void MainWindowPluginTest::addGameRefusesWhatCannotWork()
{
    QFETCH(QString, name);
    QFETCH(QString, program);
    QFETCH(QString, cover);
    QFETCH(QString, problem);
    m_window->onHostReady();
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));

    QTest::mouseClick(child<QPushButton>(QStringLiteral("AddGameButton")), Qt::LeftButton);
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = launcherWindow()->findChild<QDialog *>("AddGameDialog")));
    dialog->findChild<QLineEdit *>("GameName")->setText(name);
    dialog->findChild<QLineEdit *>("GameProgram")->setText(program);
    dialog->findChild<QLineEdit *>("GameCover")->setText(cover);
    // A refused entry leaves the dialog open with the reason shown in it, so the player can
    // correct the entry. The checks follow without a wait, since this is all settled within the
    // call.
    dialog->accept();
    QVERIFY(dialog->isVisible());
    auto *said = dialog->findChild<QLabel *>("AddGameProblem");
    QVERIFY(said->isVisible());
    QVERIFY2(said->text().contains(problem), qPrintable(said->text()));
    dialog->reject();
    // Nothing was added, and no library file was created by the attempt.
    QCOMPARE(gameList()->count(), 1);
    QVERIFY(!QFile::exists(m_dirs->dataHome() + QStringLiteral("/orvane/library.json")));
}

void MainWindowPluginTest::linksActOrGiveANotice_data()
{
    QTest::addColumn<QVariantMap>("message");
    QTest::addColumn<int>("started");    // times the game ran
    QTest::addColumn<bool>("listed");    // in the activity drawer
    QTest::addColumn<QString>("notice"); // empty: none

    const auto link = [](const QString &text, const QString &action, const QString &target) {
        return QVariantMap{{CommandLineTopic::text, text},
                           {CommandLineTopic::kind, "link"},
                           {CommandLineTopic::action, action},
                           {CommandLineTopic::target, target}};
    };
    QTest::newRow("play by name") << link("orvane://play/Star%20Harbor", "play", "Star Harbor") << 1
                                  << true << "";
    QTest::newRow("play by name, other case")
        << link("orvane://play/star%20harbor", "play", "star harbor") << 1 << true << "";
    // The ID is the name of the desktop entry's file without its ending, star-harbor.desktop in
    // this case.
    QTest::newRow("play by desktop-file ID")
        << link("orvane://play/star-harbor", "play", "star-harbor") << 1 << true << "";
    QTest::newRow("play a game not in the library")
        << link("orvane://play/Nowhere", "play", "Nowhere") << 0 << true << "no game “Nowhere”";
    QTest::newRow("play without a game")
        << link("orvane://play", "play", "") << 0 << true << "names no game";
    QTest::newRow("library") << link("orvane://library", "library", "") << 0 << true << "";
    QTest::newRow("unknown action") << link("orvane://fly/away", "fly", "away") << 0 << true
                                    << "cannot open the link orvane://fly/away";
    // Arrives as plain text without an action or a target, yet it begins like a link and is
    // answered with a notice. The option in the next row is listed and otherwise passed over.
    QTest::newRow("malformed link")
        << QVariantMap{{CommandLineTopic::text, "orvane:"}, {CommandLineTopic::kind, "text"}} << 0
        << true << "cannot open the link orvane:";
    QTest::newRow("option") << QVariantMap{{CommandLineTopic::text, "--launched-by-engine"},
                                           {CommandLineTopic::kind, "option"}}
                            << 0 << true << "";
}

void MainWindowPluginTest::linksActOrGiveANotice()
{
    QFETCH(QVariantMap, message);
    QFETCH(int, started);
    QFETCH(bool, listed);
    QFETCH(QString, notice);
    m_window->onHostReady();

    // Sent at once: a link that comes before the library is read still plays.
    publishCommandLine(message);
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));
    // Waits just where a start is expected. Comparing with 0 would succeed at once and prove
    // nothing, so those rows rely on the pause that follows.
    if (started)
        QTRY_COMPARE(m_games->markerLines(m_script).size(), started);
    // Time for a start that should not happen: a second one for the links that play, and a first
    // one for the others.
    QTest::qWait(300);
    QCOMPARE(m_games->markerLines(m_script).size(), started);

    const QString text = message.value(CommandLineTopic::text).toString();
    // Three wordings count as listed: the bare text for an option, and the text after "Link " with
    // or without the remark that it was not understood.
    QCOMPARE(activity().contains(text) || activity().contains("Link " + text) ||
                 activity().contains("Link " + text + " (not understood)"),
             listed);
    auto *shown = child<QLabel>(QStringLiteral("Notice"));
    QTRY_COMPARE(shown->isVisibleTo(launcherWindow()), !notice.isEmpty());
    if (!notice.isEmpty())
        QVERIFY2(shown->text().contains(notice), qPrintable(shown->text()));
    QVERIFY(launcherWindow()->isVisible());
}

void MainWindowPluginTest::activityKeepsTheNewestEntries()
{
    // The entries run from --n=0 to --n=349. With room for 300, the 50 oldest are dropped, which
    // leaves --n=349 at the top and --n=50 at the end.
    for (int i = 0; i < 350; ++i)
        publishCommandLine({{CommandLineTopic::text, QStringLiteral("--n=%1").arg(i)},
                            {CommandLineTopic::kind, "option"}});
    // The count reaches 300 while later messages are still arriving, so the newest entry is waited
    // for separately before the oldest is read.
    QTRY_COMPARE(activity().size(), 300);
    QTRY_COMPARE(activity().first(), "--n=349");
    QCOMPARE(activity().last(), "--n=50");

    // A drawer the player opens, not a column that takes room from the games.
    auto *drawer = child<QDockWidget>(QStringLiteral("ActivityDrawer"));
    m_window->onHostReady();
    QVERIFY(!drawer->isVisible());
    QTest::mouseClick(child<QPushButton>(QStringLiteral("ActivityButton")), Qt::LeftButton);
    QVERIFY(drawer->isVisible());
    // The button shows the state of the drawer and is not merely a way to open it.
    QVERIFY(child<QPushButton>(QStringLiteral("ActivityButton"))->isChecked());
}

void MainWindowPluginTest::raisesOncePerBatchOfCommandLines()
{
    // Before the host is ready a command line shows nothing.
    publishCommandLine({{CommandLineTopic::text, "--early"}, {CommandLineTopic::kind, "option"}});
    QTRY_COMPARE(activity().size(), 1);
    QVERIFY(!launcherWindow()->isVisible());

    m_window->onHostReady();
    // A minimized window makes the raise visible as a change of state, which is waited for below.
    launcherWindow()->showMinimized();
    QTRY_VERIFY(launcherWindow()->isMinimized());
    // Installed after the window was first shown, so a raise logged for that is not counted with
    // those of the batch.
    qInstallMessageHandler(captureMessage);
    for (int i = 0; i < 30; ++i)
        publishCommandLine({{CommandLineTopic::text, QStringLiteral("--n=%1").arg(i)},
                            {CommandLineTopic::kind, "option"}});
    // The 30 of this batch and the one sent before the host was ready.
    QTRY_COMPARE(activity().size(), 31);
    QTRY_VERIFY(!launcherWindow()->isMinimized());
    // A second raise could come after the window has already been restored, so the log is left
    // open a little longer before it is counted.
    QTest::qWait(200);
    qInstallMessageHandler(nullptr);
    // Counts by the wording of the plugin's log message. If that wording changes, this has to
    // change with it.
    QCOMPARE(capturedMessages.filter(QStringLiteral("[WINDOW] raised")).size(), 1);
    QVERIFY(launcherWindow()->isVisible());
}

void MainWindowPluginTest::tabReachesEveryControlWithAVisibleFocus()
{
    m_window->onHostReady();
    QMainWindow *window = launcherWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QApplication::setActiveWindow(window);
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));
    // The drawer is opened and given an entry first, so its controls are visible and belong to
    // those the Tab key has to reach.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("ActivityButton")), Qt::LeftButton);
    publishCommandLine({{CommandLineTopic::text, "--one"}, {CommandLineTopic::kind, "option"}});
    QTRY_COMPARE(activity().size(), 1);

    QList<QWidget *> controls;
    const auto widgets = window->findChildren<QWidget *>();
    // Collects what should take the focus by Tab. A widget with a focus proxy is left out because
    // it passes the focus on and would never be the focus widget itself.
    for (QWidget *widget : widgets) {
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
            !widget->focusProxy())
            controls.append(widget);
    }
    // Guards against a filter that finds next to nothing, in which case the loop over the controls
    // would pass without testing anything.
    QVERIFY(controls.size() >= 5);

    gameList()->setFocus(Qt::TabFocusReason);
    QSet<QWidget *> reached;
    // Three rounds' worth of steps: the chain may lead through widgets that are not in the list,
    // and the upper bound ends the loop even if Tab gets stuck in one place.
    for (int step = 0; step < 3 * controls.size(); ++step) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget *control : qAsConst(controls)) {
        QVERIFY2(reached.contains(control),
                 qPrintable(control->objectName() + " " + control->metaObject()->className()));
        // The focus shows: the control looks different with and without it.
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        const QImage focused = control->grab().toImage();
        // Puts the focus elsewhere in the same window. The window stays active, so the two
        // pictures differ through the focus alone.
        window->menuBar()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(!control->hasFocus());
        const QImage unfocused = control->grab().toImage();
        QVERIFY2(focused != unfocused, qPrintable(control->objectName()));
        // A control without an accessible name could be reached by keyboard but not told apart by
        // a screen reader.
        QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
    }
}

void MainWindowPluginTest::gameMenuIsNamedMyGameAndFramed()
{
    m_window->onHostReady();
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));
    QListWidget *games = gameList();
    const QPoint onFirstGame = games->visualItemRect(games->item(0)).center();
    emit games->customContextMenuRequested(onFirstGame);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    // The name is fixed here because it is how the menu can be addressed from outside, for
    // instance by a stylesheet.
    QCOMPARE(menu->objectName(), "MyGame");
    QCOMPARE(menu->actions().first()->text(), "Play");
    // A frame around the menu sets it off from the library behind it.
    const QImage image = menu->grab().toImage();
    // Halfway down the left edge, where there is neither a corner nor an item, the first pixel
    // belongs to the frame. A change of the frame's colour has to be made here too.
    QCOMPARE(image.pixelColor(0, image.height() / 2), QColor(0x7F, 0xC4, 0xFF));
    menu->close();

    // Not on a game: no menu.
    emit games->customContextMenuRequested(
        QPoint(games->viewport()->width() - 2, games->viewport()->height() - 2));
    // Lets a menu appear if the signal wrongly opened one. The point is the bottom right corner of
    // the list, away from its one tile.
    QCoreApplication::processEvents();
    QVERIFY(!QApplication::activePopupWidget());
}

void MainWindowPluginTest::showsTheStylesheetColours()
{
    m_window->onHostReady();
    QMainWindow *window = launcherWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(tile(QStringLiteral("Star Harbor")));

    const QImage frame = window->grab().toImage();
    auto *page = window->findChild<QWidget *>(QStringLiteral("LibraryPage"));
    QVERIFY(page);
    // Two pixels inside the page, past its outermost edge. The point is mapped to the window
    // because the picture is of the whole window.
    QCOMPARE(frame.pixelColor(page->mapTo(window, QPoint(2, 2))), QColor(0x2B, 0x2E, 0x4C));
    // Near the bottom right corner, where a library of one game leaves the list empty. Its colour
    // is just a shade darker than that of the page, (41, 44, 74) against (43, 46, 76), so the two
    // have to be checked exactly.
    const QPoint emptyGameArea =
        gameList()->mapTo(window, QPoint(gameList()->width() - 6, gameList()->height() - 6));
    QCOMPARE(frame.pixelColor(emptyGameArea), QColor(41, 44, 74));
}

void MainWindowPluginTest::aboutShowsTheVersions()
{
    m_window->onHostReady();
    menuAction(QStringLiteral("About Orvane"))->trigger();
    QDialog *about = nullptr;
    QTRY_VERIFY((about = launcherWindow()->findChild<QDialog *>("AboutDialog")));
    // qVersion() gives the Qt that is running, which may be another than the one the plugin was
    // built against.
    QCOMPARE(about->findChild<QLabel *>("QtVersion")->text(), QString::fromLatin1(qVersion()));
    QVERIFY(!about->findChild<QLabel *>("ProductVersion")->text().isEmpty());
    QVERIFY(about->findChild<QLabel *>("Licence")->text().startsWith("MIT licence"));
    QVERIFY(about->findChild<QLabel *>("LogFile"));
    QVERIFY(about->findChild<QPushButton *>("OpenLogFolder"));
    about->reject();
}

void MainWindowPluginTest::aboutListsTheLoadedPlugins()
{
    // The manager reaches the plugin in setup, after the window was built.
    stopPlugin();
    // The old object was deleted by stopPlugin(), so this creates a new one that has not been set
    // up. startPlugin() will get the same object from the loader, and the manager can thus hold
    // the very plugin it is passed to.
    auto *plugin = qobject_cast<IPlugin *>(m_loader.instance());
    // As the host does: the plugin object belongs to its library's loader.
    plugin->object()->setParent(&m_loader);
    const QString refused = QStringLiteral("/opt/orvane/xplugins/libforeign.so");
    const QString reason = QStringLiteral("its identifier {5f1b7a3e-0c2d-4e8f-9a6b-1d2c3e4f5a6b} "
                                          "is not one of the fourteen allowed ones");
    // Knows the main-window plugin under its real identifier and reports one library as turned
    // down, which gives one row for each list in the dialog.
    LoadedPlugins manager(QUuid(QStringLiteral("{243c31c1-2d9b-56cb-adac-def801894f8e}")), plugin,
                          {QVariantMap{{"file", refused}, {"reason", reason}}});
    startPlugin(&manager);

    menuAction(QStringLiteral("About Orvane"))->trigger();
    QDialog *about = nullptr;
    QTRY_VERIFY((about = launcherWindow()->findChild<QDialog *>("AboutDialog")));
    auto *plugins = about->findChild<QTreeWidget *>("PluginList");
    QVERIFY(plugins);
    QCOMPARE(plugins->topLevelItemCount(), 1);
    QCOMPARE(plugins->topLevelItem(0)->text(0), "Main window");
    QCOMPARE(plugins->topLevelItem(0)->text(1), "1.0.0");
    // The file name is compared with that of the loader, which is the parent the plugin object was
    // given above.
    QCOMPARE(plugins->topLevelItem(0)->text(2), QFileInfo(m_loader.fileName()).fileName());
    auto *turnedDown = about->findChild<QTreeWidget *>("TurnedDownList");
    QVERIFY(turnedDown);
    QCOMPARE(turnedDown->topLevelItemCount(), 1);
    // The list shows the file name without its folder, although the record holds the full path.
    QCOMPARE(turnedDown->topLevelItem(0)->text(0), "libforeign.so");
    QCOMPARE(turnedDown->topLevelItem(0)->text(1), reason);
    about->reject();
}

void MainWindowPluginTest::keptOffPluginsAreToldAndCanBeTriedAgain()
{
    // The list safe start keeps, and what the host found in it at this start.
    const QString broken = QStringLiteral("/opt/orvane/xplugins/libbroken.so");
    const QString other = QStringLiteral("/opt/orvane/xplugins/libother.so");
    const QString folder = m_dirs->dataHome() + QStringLiteral("/orvane");
    QVERIFY(QDir().mkpath(folder));
    QFile list(folder + QStringLiteral("/plugins-kept-off.json"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // Two libraries are on the list, but the report for this start names just the first. That
    // allows the test to tell whether trying again takes off the one reported or clears the whole
    // list.
    list.write(
        QJsonDocument(QJsonObject{{"libraries", QJsonArray{QJsonObject{{"library", broken}},
                                                           QJsonObject{{"library", other}}}}})
            .toJson());
    list.close();
    // Set before the restart below, because the window has to find it there when it starts.
    KeptOffPlugins::setAtThisStart({QVariantMap{
        {"library", broken}, {"call", "init"}, {"cause", "SIGSEGV (invalid memory access)"}}});
    stopPlugin();
    startPlugin();
    m_window->onHostReady();

    auto *notice = child<QWidget>(QStringLiteral("KeptOffNotice"));
    QVERIFY(notice && notice->isVisible());
    const QString told = notice->findChild<QLabel *>(QStringLiteral("KeptOffText"))->text();
    // The player is told which plugin it was, in which call it failed and why.
    for (const char *part : {"libbroken.so", "init", "SIGSEGV"})
        QVERIFY2(told.contains(QLatin1String(part)), qPrintable(told));

    menuAction(QStringLiteral("About Orvane"))->trigger();
    QDialog *about = nullptr;
    QTRY_VERIFY((about = launcherWindow()->findChild<QDialog *>("AboutDialog")));
    auto *keptOff = about->findChild<QLabel *>(QStringLiteral("KeptOffPlugins"));
    QVERIFY(keptOff && keptOff->text().contains(QLatin1String("libbroken.so")));
    about->reject();

    QTest::mouseClick(notice->findChild<QPushButton *>(QStringLiteral("TryAgain")), Qt::LeftButton);
    // This list belongs to the process and not to the plugin, so it is emptied here or the windows
    // of later tests would show the notice as well. It comes before the remaining checks, so that
    // a failure in them cannot skip it.
    KeptOffPlugins::setAtThisStart({});
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QJsonArray left =
        QJsonDocument::fromJson(list.readAll()).object().value("libraries").toArray();
    // The file keeps the library that was not reported at this start, and the one the player wants
    // to try again is gone from it.
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.at(0).toObject().value("library").toString(), other);
}

void MainWindowPluginTest::endsTheEventLoop_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("exitCode");
    // No action bears this text, so menuAction() returns nullptr and the test calls the window's
    // method in place of a menu entry. The other two rows find their action.
    QTest::newRow("quit requested by the application") << "onQuitRequested" << 0;
    // A restart ends the event loop with a code of its own, which sets it apart from an ordinary
    // quit with 0.
    QTest::newRow("Restart in the menu") << "Restart" << 773;
    QTest::newRow("Quit in the menu") << "Quit" << 0;
}

void MainWindowPluginTest::endsTheEventLoop()
{
    QFETCH(QString, trigger);
    QFETCH(int, exitCode);

    m_window->onHostReady();
    QAction *action = menuAction(trigger);
    // Runs once the event loop has started. Asked for before exec(), an exit would have no loop to
    // end, and the test would run into its guard.
    QTimer::singleShot(0, this, [this, action] {
        if (action)
            action->trigger();
        else
            m_window->onQuitRequested();
    });
    // A wrong or missing exit must not hang the test.
    QTimer guard;
    guard.setSingleShot(true);
    // The code -1 is expected by none of the rows, so a loop ended by the guard shows up as a
    // failed comparison.
    connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(-1); });
    guard.start(20000);
    QCOMPARE(QCoreApplication::exec(), exitCode);
}

// Supplies main() with the application object that the widgets need, and runs the private slots as
// tests. The moc file is included below because the class with Q_OBJECT is declared in this source
// file and not in a header.
QTEST_MAIN(MainWindowPluginTest)
#include "tst_mainwindow_plugin.moc"
