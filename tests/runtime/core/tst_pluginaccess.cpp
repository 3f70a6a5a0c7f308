#include "olauncher/PluginAccess.h"

#include "ICommandLine.h"
#include "IMainWindow.h"
#include "IPlugin.h"
#include "IPluginManager.h"
#include "PluginIds.h"

#include <QtTest>

namespace {

// A plugin object offering the main-window and command-line interfaces.
class FakeFrontPlugin : public QObject, public IPlugin, public IMainWindow, public ICommandLine
{
    Q_OBJECT
    Q_INTERFACES(IPlugin IMainWindow ICommandLine)
public:
    QObject *object() override { return this; }
    QUuid id() override { return QUuid(); }
    void fillInfo(PluginInfo *) override {}
    bool setup(IPluginManager *, int *) override { return true; }
    void init() override {}
    void afterInit() override {}
    bool start() override { return true; }
    void shutdown() override {}

    void prepareStartup(bool) override { ++calls; }
    void onQuitRequested() override { ++calls; }
    void onHostReady() override { ++calls; }
    void handleCommandLine(const QString &) override { ++calls; }
    QString optionText(int) override { return QStringLiteral("--from-engine"); }

    // Four methods share this count, so it shows how many calls arrived but not which ones;
    // optionText() is left out of it.
    int calls = 0;
};

// A plugin object that offers only IPlugin.
class FakePlainPlugin : public QObject, public IPlugin
{
    Q_OBJECT
    Q_INTERFACES(IPlugin)
public:
    QObject *object() override { return this; }
    QUuid id() override { return QUuid(); }
    void fillInfo(PluginInfo *) override {}
    bool setup(IPluginManager *, int *) override { return true; }
    void init() override {}
    void afterInit() override {}
    bool start() override { return true; }
    void shutdown() override {}
};

// The plugin manager as the runtime sees it: an outside component that
// answers getPlugin with whatever it holds for an identifier.
class FakeManager : public QObject, public IPluginManager
{
    Q_OBJECT
    Q_INTERFACES(IPluginManager)
public:
    QObject *object() override { return this; }
    QString managerText() override { return QString(); }
    // An unknown identifier gives null, which the "empty" situation relies on. The keys must be
    // written exactly as QUuid::toString() writes them, or a registered plugin is not found.
    IPlugin *getPlugin(const QUuid &id) override { return plugins.value(id.toString()); }
    PluginInfo *getPluginInfo(const QUuid &) override { return nullptr; }

    // Bare pointers: the test functions own the plugins.
    QHash<QString, IPlugin *> plugins;
};

// Has to reach main() as the first argument; the test that starts the child passes it there.
const char fallbackChildArgument[] = "--call-fallbacks";

// Child mode: a fresh process calling both accessors without any plugin.
int runFallbackCalls(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each accessor gets six calls in all, two per round, so a message logged at every call would
    // show up six times instead of once.
    for (int round = 0; round < 3; ++round) {
        Plugin::MainWindowPlugin()->prepareStartup(true);
        Plugin::MainWindowPlugin()->onHostReady();
        iCommandLine()->handleCommandLine(QStringLiteral("ovr://open"));
        iCommandLine()->optionText(1);
    }
    return 0;
}

} // namespace

// Plugin::MainWindowPlugin() and iCommandLine() hand out the plugins found
// when the manager connected them, until they leave, and never return null.
class TestPluginAccess : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void accessorsFindThePlugins_data();
    void accessorsFindThePlugins();
    void fallbacks_data();
    void fallbacks();
    void fallbacksLogTheirFirstCallOnce();
};

void TestPluginAccess::cleanup()
{
    Plugin::InitConnections(nullptr);
}

void TestPluginAccess::accessorsFindThePlugins_data()
{
    QTest::addColumn<QString>("leaving");

    QTest::newRow("the manager takes the plugin out of service") << QStringLiteral("disconnect");
    QTest::newRow("the plugin object is destroyed") << QStringLiteral("destroy");
    QTest::newRow("another plugin leaves") << QStringLiteral("other");
}

void TestPluginAccess::accessorsFindThePlugins()
{
    QFETCH(QString, leaving);

    FakeManager manager;
    auto front = std::make_unique<FakeFrontPlugin>();
    FakePlainPlugin other;
    // One object is registered under both identifiers, so a single departure has to change both
    // accessors.
    manager.plugins.insert(PluginIds::mainWindow, front.get());
    manager.plugins.insert(PluginIds::commandLine, front.get());
    manager.plugins.insert(PluginIds::statistics, &other);
    Plugin::InitConnections(&manager);

    Plugin::MainWindowPlugin()->prepareStartup(true);
    iCommandLine()->handleCommandLine(QStringLiteral("ovr://open"));
    // One call through each accessor, 1 + 1, both landing in the same object.
    QCOMPARE(front->calls, 2);
    QCOMPARE(iCommandLine()->optionText(1), QStringLiteral("--from-engine"));
    QVERIFY(commandLinePluginConnected());

    // Taken while the plugin is alive, since front is null after the reset. In the "destroy" row
    // they dangle afterwards and may only be compared, not called through.
    IMainWindow *window = front.get();
    ICommandLine *commandLine = front.get();
    if (leaving == QLatin1String("disconnect"))
        Plugin::DisconnectPlugin(front.get());
    else if (leaving == QLatin1String("destroy"))
        front.reset();
    else
        Plugin::DisconnectPlugin(&other);

    // True in the third row only. In the other two the comparisons must come out false, as the
    // accessors have moved on to something else.
    const bool stays = leaving == QLatin1String("other");
    QCOMPARE(Plugin::MainWindowPlugin() == window, stays);
    QCOMPARE(iCommandLine() == commandLine, stays);
    QCOMPARE(commandLinePluginConnected(), stays);
}

void TestPluginAccess::fallbacks_data()
{
    QTest::addColumn<QString>("situation");

    QTest::newRow("no manager") << QStringLiteral("none");
    QTest::newRow("manager without the plugins") << QStringLiteral("empty");
    QTest::newRow("plugins without the interfaces") << QStringLiteral("plain");
    QTest::newRow("manager destroyed") << QStringLiteral("destroyed");
}

void TestPluginAccess::fallbacks()
{
    QFETCH(QString, situation);

    FakePlainPlugin plain;
    auto manager = std::make_unique<FakeManager>();
    // The manager does return a plugin here, but one that implements neither of the wanted
    // interfaces.
    if (situation == QLatin1String("plain")) {
        manager->plugins.insert(PluginIds::mainWindow, &plain);
        manager->plugins.insert(PluginIds::commandLine, &plain);
    }
    // In the "none" row nothing is connected, which leaves the state from before the test.
    if (situation != QLatin1String("none"))
        Plugin::InitConnections(manager.get());
    if (situation == QLatin1String("destroyed"))
        manager.reset();

    IMainWindow *window = Plugin::MainWindowPlugin();
    ICommandLine *commandLine = iCommandLine();
    QVERIFY(window);
    QVERIFY(commandLine);
    window->prepareStartup(true);
    window->onHostReady();
    window->onQuitRequested();
    commandLine->handleCommandLine(QStringLiteral("ovr://open"));
    QCOMPARE(commandLine->optionText(1), QString());

    // They are the built-in stand-ins, the same as with no manager at all.
    Plugin::InitConnections(nullptr);
    QCOMPARE(window, Plugin::MainWindowPlugin());
    QCOMPARE(commandLine, iCommandLine());
}

void TestPluginAccess::fallbacksLogTheirFirstCallOnce()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(fallbackChildArgument)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);

    const QString output = QString::fromUtf8(child.readAllStandardError());
    QCOMPARE(output.count(QStringLiteral("no main window plugin")), 1);
    QCOMPARE(output.count(QStringLiteral("no command-line plugin")), 1);
}

int main(int argc, char **argv)
{
    // Must come before the test setup: QTest would reject the unknown option, and the child mode
    // creates its own QCoreApplication, of which only one may exist at a time.
    if (argc >= 2 && qstrcmp(argv[1], fallbackChildArgument) == 0)
        return runFallbackCalls(argc, argv);
    QCoreApplication app(argc, argv);
    TestPluginAccess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pluginaccess.moc"
