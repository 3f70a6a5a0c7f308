// The main-window plugin, loaded from its library as the host loads it, in
// an application carrying the launcher's stylesheet.
#include "CommandLineTopic.h"
#include "TestDirs.h"
#include "TestFiles.h"

#include <IMainWindow.h>
#include <IPlugin.h>
#include <olauncher/OEvent.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPluginLoader>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>

// Drives the main-window plugin through its host-side lifecycle and checks the resulting widgets.
// QtTest runs initTestCase() once, then init() and cleanup() around each test function and data
// row, so a test starts with a newly set up plugin whose window is still hidden. Input goes in
// through OEvent topics, IMainWindow calls or widget signals; results are read back from widgets
// found by object name. Tests that need a visible window call onHostReady() first.
class MainWindowPluginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void preparedHiddenThenShownWhenHostIsReady();
    void listsCommandLinesNewestFirst();
    void raisesOnCommandLineOnlyOnceRunning();
    void gameMenuIsNamedMyGame();
    void showsTheStylesheetColours();
    void endsTheEventLoop_data();
    void endsTheEventLoop();

private:
    QMainWindow *launcherWindow() const;
    QStringList listedCommandLines() const;
    void publishCommandLine(const QString &displayText);

    TestDirs m_dirs;
    QPluginLoader m_loader{QStringLiteral(ORVANE_PLUGIN_DIR "/libmainwindow.so")};
    IPlugin *m_plugin = nullptr;
    IMainWindow *m_window = nullptr;
};

void MainWindowPluginTest::initTestCase()
{
    m_dirs.applyToThisProcess();
    OEvent::init();
    const QString styleSheet =
        readTextFile(QStringLiteral(ORVANE_SOURCE_DIR "/resources/qss/styles.qss"));
    // An empty sheet would leave the widgets unstyled, so stop here before the colour checks run
    // against default colours.
    QVERIFY(!styleSheet.isEmpty());
    qApp->setStyleSheet(styleSheet);
}

void MainWindowPluginTest::init()
{
    // After cleanup() has deleted the root object, QPluginLoader creates a new one here, although
    // the library stays loaded.
    QObject *instance = m_loader.instance();
    QVERIFY2(instance, qPrintable(m_loader.errorString()));
    m_plugin = qobject_cast<IPlugin *>(instance);
    m_window = qobject_cast<IMainWindow *>(instance);
    QVERIFY(m_plugin && m_window);
    QCOMPARE(m_plugin->id(), QUuid(QStringLiteral("{243c31c1-2d9b-56cb-adac-def801894f8e}")));
    int initOrder = 500;
    // Passed by address, so setup() may change the order; the value afterwards is not checked.
    QVERIFY(m_plugin->setup(nullptr, &initOrder));
    m_window->prepareStartup(true);
    m_plugin->init();
    m_plugin->afterInit();
    QVERIFY(m_plugin->start());
}

void MainWindowPluginTest::cleanup()
{
    m_plugin->shutdown();
    // Deleting the object leaves m_plugin and m_window dangling until the next init() reassigns
    // them. The window has to go with it, or launcherWindow() could find an old one in the next
    // test.
    delete m_plugin->object();
    QVERIFY(!launcherWindow());
}

QMainWindow *MainWindowPluginTest::launcherWindow() const
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->objectName() == QLatin1String("LauncherWindow"))
            return qobject_cast<QMainWindow *>(window);
    }
    return nullptr;
}

// Returns the rows from top to bottom, or an empty list if the list widget is missing. The
// launcher window itself must exist.
QStringList MainWindowPluginTest::listedCommandLines() const
{
    QStringList texts;
    const auto *list =
        launcherWindow()->findChild<QListWidget *>(QStringLiteral("CommandLineList"));
    for (int row = 0; list && row < list->count(); ++row)
        texts.append(list->item(row)->text());
    return texts;
}

void MainWindowPluginTest::publishCommandLine(const QString &displayText)
{
    OEvent::instance()->publish(CommandLineTopic::received,
                                QVariantMap{{CommandLineTopic::text, displayText},
                                            {CommandLineTopic::displayText, displayText}});
}

void MainWindowPluginTest::preparedHiddenThenShownWhenHostIsReady()
{
    QMainWindow *window = launcherWindow();
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    QCOMPARE(window->windowTitle(), "Orvane");

    m_window->onHostReady();
    QVERIFY(window->isVisible());
    // Rendering a pixmap also catches an icon that is set but whose image cannot be loaded.
    QVERIFY(!window->windowIcon().pixmap(32, 32).isNull());
}

void MainWindowPluginTest::listsCommandLinesNewestFirst()
{
    publishCommandLine(QStringLiteral("orvane://play/1"));
    publishCommandLine(QStringLiteral("--launched-by-engine"));
    publishCommandLine(QStringLiteral("orvane://play/7?token=***"));
    // Published last, so if it were listed it would be an extra row and break the comparison
    // below.
    OEvent::instance()->publish(QStringLiteral("some/other/topic"), QStringLiteral("not listed"));

    QTRY_COMPARE(listedCommandLines(), QStringList({"orvane://play/7?token=***",
                                                    "--launched-by-engine", "orvane://play/1"}));
}

void MainWindowPluginTest::raisesOnCommandLineOnlyOnceRunning()
{
    // The first command line arrives before the host is ready: listed, not shown.
    publishCommandLine(QStringLiteral("orvane://play/1"));
    // Wait for the row first: checked any earlier, the window would be hidden simply because
    // nothing had been handled yet.
    QTRY_COMPARE(listedCommandLines().size(), 1);
    QVERIFY(!launcherWindow()->isVisible());

    m_window->onHostReady();
    launcherWindow()->showMinimized();
    QTRY_VERIFY(launcherWindow()->isMinimized());

    publishCommandLine(QStringLiteral("orvane://play/2"));
    // A minimized window still counts as visible in Qt, so this is the check that proves the
    // raise.
    QTRY_VERIFY(!launcherWindow()->isMinimized());
    QVERIFY(launcherWindow()->isVisible());
}

void MainWindowPluginTest::gameMenuIsNamedMyGame()
{
    m_window->onHostReady();
    auto *games = launcherWindow()->findChild<QListWidget *>(QStringLiteral("GameList"));
    QVERIFY(games);
    QVERIFY(games->count() >= 3);

    const QPoint onFirstGame = games->visualItemRect(games->item(0)).center();
    // Stands in for a right click, with the position in viewport coordinates as visualItemRect()
    // gives them. With a direct connection, a handler that blocked in QMenu::exec() would keep
    // this line from returning.
    emit games->customContextMenuRequested(onFirstGame);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QCOMPARE(menu->objectName(), "MyGame");
    QVERIFY(!menu->actions().isEmpty());
    menu->close();

    // Not on a game: no menu.
    emit games->customContextMenuRequested(
        QPoint(games->viewport()->width() - 2, games->viewport()->height() - 2));
    // Lets a menu opened through a queued event appear before its absence is checked.
    QCoreApplication::processEvents();
    QVERIFY(!QApplication::activePopupWidget());
}

void MainWindowPluginTest::showsTheStylesheetColours()
{
    m_window->onHostReady();
    QMainWindow *window = launcherWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    const QImage frame = window->grab().toImage();
    auto *page = window->findChild<QWidget *>(QStringLiteral("LibraryPage"));
    auto *games = window->findChild<QWidget *>(QStringLiteral("GameList"));
    QVERIFY(page && games);
    // The frame is in window coordinates, hence mapTo().
    QCOMPARE(frame.pixelColor(page->mapTo(window, QPoint(2, 2))), QColor(0x2B, 0x2E, 0x4C));
    const QPoint emptyGameArea =
        games->mapTo(window, QPoint(games->width() - 3, games->height() - 3));
    // Differs from the page colour (43, 46, 76) by two per channel, so only an exact comparison
    // tells the list from the page.
    QCOMPARE(frame.pixelColor(emptyGameArea), QColor(41, 44, 74));

    // The progress bar's chunk comes from the application stylesheet.
    auto *progress = window->findChild<QProgressBar *>(QStringLiteral("DownloadProgress"));
    // At zero there would be no chunk to sample near the left edge.
    QVERIFY(progress && progress->value() > 0);
    const QImage bar = progress->grab().toImage();
    QCOMPARE(bar.pixelColor(3, bar.height() / 2), QColor(0, 139, 239));
}

void MainWindowPluginTest::endsTheEventLoop_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("exitCode");
    // This trigger is no menu text, so no action matches and the test calls onQuitRequested()
    // directly.
    QTest::newRow("quit requested by the application") << "onQuitRequested" << 0;
    QTest::newRow("Restart in the menu") << "Restart" << 773;
    QTest::newRow("Quit in the menu") << "Quit" << 0;
}

void MainWindowPluginTest::endsTheEventLoop()
{
    QFETCH(QString, trigger);
    QFETCH(int, exitCode);

    m_window->onHostReady();
    QAction *menuAction = nullptr;
    const auto actions = launcherWindow()->menuBar()->findChildren<QAction *>();
    for (QAction *action : actions) {
        // Drops the mnemonic marker, so "&Restart" matches "Restart"; text() returns a copy, and
        // the action keeps its own.
        if (action->text().remove(QLatin1Char('&')) == trigger)
            menuAction = action;
    }
    // Fires once exec() is running; an exit requested before that would have no effect on the
    // loop.
    QTimer::singleShot(0, this, [this, menuAction] {
        if (menuAction)
            menuAction->trigger();
        else
            m_window->onQuitRequested();
    });
    // A wrong or missing exit must not hang the test.
    QTimer guard;
    guard.setSingleShot(true);
    // -1 matches neither 0 nor 773, so a timeout fails the comparison in any row.
    connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(-1); });
    guard.start(20000);
    QCOMPARE(QCoreApplication::exec(), exitCode);
}

QTEST_MAIN(MainWindowPluginTest)
#include "tst_mainwindow_plugin.moc"
