// The plugin manager against real plugin libraries in a real xplugins/
// folder next to this test executable. Every probe of a test case writes to
// one shared journal, so the journal holds their calls in the order made.

#include "ICommandLine.h"
#include "IMainWindow.h"
#include "IPlugin.h"
#include "IPluginManager.h"
#include "LogCapture.h"
#include "PluginIds.h"
#include "PluginInfo.h"
#include "PluginInterface.h"
#include "PluginManager.h"
#include "ProbeFixture.h"
#include "olauncher/AppConfig.h"
#include "olauncher/OLauncher.h"
#include "olauncher/PluginAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QLibrary>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

using ProbeFixture::Library;

namespace {

// The identifiers the host accepts, in its own order.
const QStringList allowedIds{
    QStringLiteral("{91240a5d-8a30-46b6-b9db-40412ff98cc4}"),
    QStringLiteral("{f4101670-6e1d-4e94-83a4-2a8c81b0ea90}"),
    QStringLiteral("{2f12d6d4-29a8-4839-b2a1-a93048e0572c}"),
    QStringLiteral("{d648d6aa-6bfa-42fb-a488-27c34bedd784}"),
    QStringLiteral("{e2efeb94-0957-4b81-ba2c-654253fd6434}"),
    QStringLiteral("{c16069d4-2677-4971-a0d4-cb915080ad6c}"),
    QStringLiteral("{243c31c1-2d9b-56cb-adac-def801894f8e}"),
    QStringLiteral("{92235871-54dd-40b0-a498-b813a284798e}"),
    QStringLiteral("{2aa56a0e-6afc-36ec-8308-9fc0e2a2d9e8}"),
    QStringLiteral("{7d11d166-98c7-bfd3-6e21-37594223d3e1}"),
    QStringLiteral("{7efbd8f1-de24-5ddc-83c5-24c0b1e0617e}"),
    QStringLiteral("{66fe8a25-dc02-4806-a68d-537ec7a2b626}"),
    QStringLiteral("{0f073043-6f45-43ee-afa1-9526c6fb963a}"),
    QStringLiteral("{61784e4d-cf05-4875-b0da-676495372a24}"),
};
// A well-formed identifier that is absent from allowedIds. It makes a genuine probe library fail
// on its identifier alone, and it serves as the key that lookups must miss.
const QString unknownId = QStringLiteral("{5f1b7a3e-0c2d-4e8f-9a6b-1d2c3e4f5a6b}");
// initTestCase() stores this in the application config, and the manager's log then shows it in the
// line that oemLine() builds.
const QString oemName = QStringLiteral("Probe OEM");

// Says what install() puts in the folder. RandomBytes is the one kind with no built library behind
// it. The data tables carry the kind as an int and the tests cast it back, so the enum needs no
// metatype declaration.
enum class Kind {
    Probe,
    NotIPlugin,
    NotQtPlugin,
    RandomBytes,
    OtherInterfaceId,
    OtherMetadataInterfaceId,
    OtherSdk,
    MissingSymbol
};

// Picks the prebuilt library to copy for a kind. The switch has no default, so a compiler can
// point out an enumerator added later and forgotten here. RandomBytes is listed only for
// completeness: install() handles it before it would ask this function.
Library libraryOf(Kind kind)
{
    switch (kind) {
    case Kind::NotIPlugin:
        return Library::NotIPlugin;
    case Kind::NotQtPlugin:
        return Library::NotQtPlugin;
    case Kind::OtherInterfaceId:
        return Library::OtherInterfaceId;
    case Kind::OtherMetadataInterfaceId:
        return Library::OtherMetadataInterfaceId;
    case Kind::OtherSdk:
        return Library::OtherSdk;
    case Kind::MissingSymbol:
        return Library::MissingSymbol;
    case Kind::Probe:
    case Kind::RandomBytes:
        break;
    }
    return Library::Probe;
}

// The file names of a folder's entries in the order the file system lists
// them (readdir order), which QDir's sorted lists never show.
QStringList diskOrder(const QString &folder)
{
    // Bare names, not paths, so that an entry can be compared directly with Probe::fileName.
    QStringList names;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        it.next();
        names << it.fileName();
    }
    return names;
}

// Builds a log line the way the manager writes it: tag, one space, value in double quotes. For
// example, the tag [BOOT][P-Load S] and the path /x/liba.so give [BOOT][P-Load S] "/x/liba.so",
// and a null value gives an empty pair of quotes. The two-argument arg() substitutes in a single
// pass, so a percent sign in a path is left as it is.
QString infoLine(const char *tag, const QString &value)
{
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(tag), value);
}

QString oemLine()
{
    // The tag ends in a space of its own, so with the one from infoLine() the line has two spaces
    // before the quote. The comparisons are exact, so both are needed.
    return infoLine("[OEM] ", oemName);
}

bool libraryStillLoaded(const QString &path)
{
#ifdef Q_OS_WIN
    // Looks the module up by its full native path without adding a reference, so unlike the other
    // branch there is nothing to release. A null handle converts to false.
    return GetModuleHandleW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()));
#else
    // RTLD_NOLOAD keeps dlopen from loading anything: it returns a handle only if the library is
    // already in the process. Without that flag the check would load the library itself and always
    // succeed for a good file.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle); // drops only the reference RTLD_NOLOAD just took
    return true;
#endif
}

} // namespace

// Qt Test runs init() and cleanup() around every data row, so each row starts with a fresh plugin
// folder, journal and log capture. A test installs libraries, drives a PluginManager through load,
// init, start and unload, then compares two records: the journal, which the probes write, and the
// captured log, which the manager writes. A slot ending in _data fills the table for the slot of
// the same name without the ending.
class PluginManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void folderWithoutPluginsLoadsNothing_data();
    void folderWithoutPluginsLoadsNothing();
    void connectsThePluginsEvenWhenNoneLoaded();
    void rejectsLibrariesThatAreNotAllowedPlugins_data();
    void rejectsLibrariesThatAreNotAllowedPlugins();
    void sameIdentifierGoesToTheNameThatSortsFirst_data();
    void sameIdentifierGoesToTheNameThatSortsFirst();
    void libraryListedTwiceThroughALinkIsTurnedDown_data();
    void libraryListedTwiceThroughALinkIsTurnedDown();
    void registeredPluginIsNamedWithItsMetadata_data();
    void registeredPluginIsNamedWithItsMetadata();
    void keepsLoadersAndPluginObjectsInTheObjectTree();
    void initialisesInInitOrder_data();
    void initialisesInInitOrder();
    void declinedPluginsGetOnlySetupAndAreStillFreed();
    void startsEveryPluginAndCombinesTheResults_data();
    void startsEveryPluginAndCombinesTheResults();
    void findsPluginsWhateverTheCaseOfTheIdentifier_data();
    void findsPluginsWhateverTheCaseOfTheIdentifier();
    void answersMetaCastsAsPluginManager_data();
    void answersMetaCastsAsPluginManager();
    void offersItselfWithAnEmptyManagerText();
    void pluginIsNotFoundDuringItsOwnShutdown();
    void accessorsHandOutOnlyPluginsInService_data();
    void accessorsHandOutOnlyPluginsInService();
    void unloadingShutsDownThenFreesAllOnce();
    void unloadingOnePluginShutsOnlyItDown();
    void writesExactInfoLinesForAMixedFolder();
    void debugCategoryProfilesPluginTimes();
    void pluginWhoseIdentifierChangedIsStillInitialised();

private:
    // The names by which one installed library is found again: fileName matches journal lines,
    // path matches log lines and id matches lookups in the manager. It is a plain record and owns
    // nothing; the file itself stays until cleanup().
    struct Probe
    {
        QString fileName; // as the journal's "lib" names it
        QString path;     // as the loader names it
        QString id;
    };

    // The configuration is taken by value because install() adds entries to it. The default file
    // name is evaluated anew at each call, so two installs do not share one result of
    // freshLibraryName(). callsOf() tells probes apart by file name alone, so the names within one
    // test must differ.
    Probe install(const QString &id, QJsonObject config = QJsonObject(), Kind kind = Kind::Probe,
                  const QString &fileName = ProbeFixture::freshLibraryName());
    // The libraries among the folder's files, in the order the host sees them.
    QStringList librariesInFolderOrder() const;
    // Nothing is cached here: each call hands the path to the reader again, so a test can take the
    // journal before and after a step and compare the two.
    QList<QJsonObject> journal() const;
    QStringList callsOf(const Probe &probe) const;
    // The library file names of the journal lines with this call, in order.
    QStringList librariesCalled(const QString &call) const;

    // Stands in for the user's home for the whole run and is deleted together with the test
    // object.
    QTemporaryDir m_home;
    // The manager is never told this path. It finds the folder next to the executable by itself,
    // so the tests have to put their libraries exactly there.
    QString m_pluginDir;
    // Holds the journal file. init() replaces it for each row, which deletes the previous
    // directory and its journal.
    QScopedPointer<QTemporaryDir> m_work;
    QString m_journal;
    QScopedPointer<LogCapture> m_capture;
};

void PluginManagerTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Points the home and configuration paths into the temporary directory. This has to come
    // before OLauncher::instance() is used below, so that the value stored there does not end up
    // among the real user's settings.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QFile::encodeName(m_home.path() + QLatin1Char('/') + QLatin1String(name)));
    // Uses the temporary directory itself, not a subfolder, because the subfolders named above are
    // not created here. Qt expects the runtime directory to exist and to be accessible to its
    // owner only, which is how QTemporaryDir creates it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path()));
    OLauncher::instance()->setAppconfigValue(AppConfig::OemName, oemName);
    m_pluginDir = QCoreApplication::applicationDirPath() + QStringLiteral("/xplugins");
}

void PluginManagerTest::init()
{
    // A failed check in init() makes Qt Test skip the test function for this row, so no test runs
    // against a folder with leftovers from another one.
    QVERIFY(ProbeFixture::resetFolder(m_pluginDir));
    m_work.reset(new QTemporaryDir);
    QVERIFY(m_work->isValid());
    // Only the path is set. The directory is new, so no journal exists yet, and a test in which no
    // probe writes anything reads an empty one.
    m_journal = m_work->filePath(QStringLiteral("journal"));
    // Created last, so the capture starts with an empty record once the folder is ready, and the
    // exact comparisons of log lines see only what the test itself causes.
    m_capture.reset(new LogCapture);
}

void PluginManagerTest::cleanup()
{
    m_capture.reset();
    // Filter rules are process-wide. Without this reset, the rule that
    // debugCategoryProfilesPluginTimes() sets would stay on for the tests after it, and a check
    // that the debug category is silent could fail depending on the order of the tests.
    QLoggingCategory::setFilterRules(QString());
    QFile::remove(m_pluginDir); // when a case made it a plain file
    // Does nothing if the folder is already gone, as after the removal of the plain file above.
    // The libraries may still be loaded in this process at this point; on Unix that does not
    // prevent deleting their files.
    QDir(m_pluginDir).removeRecursively();
}

PluginManagerTest::Probe PluginManagerTest::install(const QString &id, QJsonObject config,
                                                    Kind kind, const QString &fileName)
{
    QString path;
    switch (kind) {
    // Junk has no configuration and no identifier, so id and config are ignored here and callers
    // pass an empty id.
    case Kind::RandomBytes:
        path = ProbeFixture::writeJunkLibrary(m_pluginDir, fileName);
        break;
    // The configuration is passed on without id or journal entries, because this library has no
    // plugin object that could report an identifier or write calls.
    case Kind::NotQtPlugin:
        path = ProbeFixture::installProbe(m_pluginDir, fileName, config, Library::NotQtPlugin);
        break;
    default:
        // Written after the caller's entries, so the id argument wins over an "id" the caller may
        // have put into config, and every probe of a test is pointed at the same journal.
        config.insert(QStringLiteral("id"), id);
        config.insert(QStringLiteral("journal"), m_journal);
        path = ProbeFixture::installProbe(m_pluginDir, fileName, config, libraryOf(kind));
        break;
    }
    // QVERIFY2 expands to a plain return, which a function returning a Probe cannot contain; the
    // lambda gives it a void function to return from. A failure therefore marks the test as failed
    // but does not stop install(), which goes on and returns a Probe with an empty path.
    [&] { QVERIFY2(!path.isEmpty(), qPrintable(fileName)); }();
    // The manager's info lines name the resolved path, so links in the path to the build folder
    // have to be resolved here too. canonicalFilePath() needs an existing file and returns an
    // empty string otherwise, so it can only be called after the copy.
    return Probe{fileName, QFileInfo(path).canonicalFilePath(), id};
}

QStringList PluginManagerTest::librariesInFolderOrder() const
{
    QStringList libraries;
    // Despite its name, NoSort does not ask for raw directory order here. It tells entryList() to
    // use the sorting of the QDir object, and for a newly made QDir that is by name, ignoring
    // case.
    const QStringList names = QDir(m_pluginDir).entryList(QDir::Files, QDir::NoSort);
    for (const QString &name : names) {
        // isLibrary() judges by the name alone. Random bytes named like a library stay in the
        // list, as does a name like libx.so.1, while a text file drops out.
        if (QLibrary::isLibrary(name))
            libraries.append(name);
    }
    return libraries;
}

QList<QJsonObject> PluginManagerTest::journal() const
{
    return ProbeFixture::readJournal(m_journal);
}

QStringList PluginManagerTest::callsOf(const Probe &probe) const
{
    // Calls appear in the order they were written. A probe that never wrote a line gives an empty
    // list, which is how tests show that none of its journaling code ran.
    QStringList calls;
    for (const QJsonObject &line : journal()) {
        if (line.value(QStringLiteral("lib")).toString() == probe.fileName)
            calls.append(line.value(QStringLiteral("call")).toString());
    }
    return calls;
}

QStringList PluginManagerTest::librariesCalled(const QString &call) const
{
    // Duplicates are kept on purpose: a plugin called twice appears twice, so a comparison with an
    // exact list also catches repeated calls.
    QStringList libraries;
    for (const QJsonObject &line : journal()) {
        if (line.value(QStringLiteral("call")).toString() == call)
            libraries.append(line.value(QStringLiteral("lib")).toString());
    }
    return libraries;
}

void PluginManagerTest::folderWithoutPluginsLoadsNothing_data()
{
    QTest::addColumn<QString>("folder");

    QTest::newRow("missing folder") << "missing";
    QTest::newRow("xplugins is a file") << "file";
    QTest::newRow("empty folder") << "empty";
    QTest::newRow("only a text file") << "text";
}

void PluginManagerTest::folderWithoutPluginsLoadsNothing()
{
    QFETCH(QString, folder);
    // init() has already created the folder, so both the missing row and the file row have to
    // remove it first. The file row needs the name free for the plain file written next.
    if (folder != QLatin1String("empty") && folder != QLatin1String("text"))
        QVERIFY(QDir(m_pluginDir).removeRecursively());
    if (folder == QLatin1String("file"))
        QVERIFY(
            !ProbeFixture::writeTextFile(QFileInfo(m_pluginDir).path(), QStringLiteral("xplugins"))
                 .isEmpty());
    if (folder == QLatin1String("text"))
        QVERIFY(!ProbeFixture::writeTextFile(m_pluginDir, QStringLiteral("readme.txt")).isEmpty());

    // With no parent, the manager lives and dies with this function. The same holds for the stack
    // managers in the other tests.
    PluginManager manager(nullptr);
    // False means that no plugin was registered. Initialising and starting still report true
    // below, because they combine the results of the plugins and among none of them there is a
    // failure.
    QCOMPARE(manager.loadPlugins(), false);
    QCOMPARE(manager.initPlugins(), true);
    QCOMPARE(manager.startPlugins(), true);
    QCOMPARE(manager.initAndStartPlugins(), true);
    manager.unloadPlugins();

    // The whole sequence leaves one line. Loading writes it even without a folder, and init, start
    // and unload must add nothing when there are no plugins.
    QCOMPARE(m_capture->infoLines(), QStringList{oemLine()});
    QVERIFY(manager.findChildren<QPluginLoader *>().isEmpty());
}

void PluginManagerTest::connectsThePluginsEvenWhenNoneLoaded()
{
    install(PluginIds::mainWindow);
    PluginManager withWindow(nullptr);
    withWindow.loadAndConnectPlugins();
    // A registered plugin can be looked up straight after loading, before any setup has run.
    IPlugin *plugin = withWindow.getPlugin(QUuid(PluginIds::mainWindow));
    QVERIFY(plugin);
    auto *probeWindow = qobject_cast<IMainWindow *>(plugin->object());
    QVERIFY(probeWindow);
    // The runtime's accessor must hand out the very object the manager loaded, so the pointers are
    // compared and not just checked for null.
    QCOMPARE(Plugin::MainWindowPlugin(), probeWindow);

    // A second manager with nothing to load must still take over the
    // connection: the runtime then no longer reaches the first one's window.
    QVERIFY(ProbeFixture::resetFolder(m_pluginDir));
    // The first manager is deliberately still alive and has not unloaded. Its window object
    // therefore still exists, and a different pointer below really means a different window, not a
    // reused address.
    PluginManager empty(nullptr);
    empty.loadAndConnectPlugins();
    QVERIFY(Plugin::MainWindowPlugin() != probeWindow);
    // The accessor returns a window of its own when no plugin provides one, so callers get a
    // non-null pointer either way.
    QVERIFY(Plugin::MainWindowPlugin());

    withWindow.unloadPlugins();
}

void PluginManagerTest::rejectsLibrariesThatAreNotAllowedPlugins_data()
{
    // The columns describe one library and its expected fate. "loads" says whether the loader
    // could open it, which decides if a finished line appears in the log. "probeCalls" is
    // everything the library may write to the journal over the manager's whole life.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QStringList>("probeCalls");
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<QString>("reason"); // after "turned down "<file>": "

    // The one row with a journal entry. This is a genuine probe, so its object gets as far as the
    // identifier check, is refused there and is destroyed. It never sees fillInfo, which only a
    // registered plugin gets.
    QTest::newRow("identifier not allowed")
        << int(Kind::Probe) << unknownId << true << QStringList{"destroyed"} << QJsonObject()
        << QStringLiteral("its identifier %1 is not one of the fourteen allowed ones")
               .arg(unknownId);
    // The metadata names the right interface, so the library passes that check and is loaded; only
    // its object fails the cast. The reason therefore lists both what it was built for and what it
    // does answer.
    QTest::newRow("not an IPlugin")
        << int(Kind::NotIPlugin) << allowedIds.at(0) << true << QStringList() << QJsonObject()
        << QStringLiteral("not an IPlugin: it does not answer \"OVL.IPlugin/1.0\"; it was built "
                          "for interface \"OVL.IPlugin/1.0\" and answers OVL.IMainWindow/1.0, "
                          "OVL.ICommandLine/1.0, OVL.IBuriedpoint/1.0");
    QTest::newRow("built against another interface identifier")
        << int(Kind::OtherInterfaceId) << allowedIds.at(0) << true << QStringList()
        << QJsonObject{{"offers", QJsonArray()}}
        << QStringLiteral("its metadata declares the interface identifier \"OVL.IPlugin/2.0\", "
                          "not \"OVL.IPlugin/1.0\"; build it with Q_PLUGIN_METADATA(IID "
                          "IPlugin_iid ...)");
    // Its object would answer; the identifier it was built for decides, and
    // none of its code runs.
    QTest::newRow("another interface identifier in the metadata only")
        << int(Kind::OtherMetadataInterfaceId) << allowedIds.at(0) << true << QStringList()
        << QJsonObject()
        << QStringLiteral("its metadata declares the interface identifier \"OVL.IPlugin/0.9\", "
                          "not \"OVL.IPlugin/1.0\"; build it with Q_PLUGIN_METADATA(IID "
                          "IPlugin_iid ...)");
    QTest::newRow("object() is null") << int(Kind::Probe) << allowedIds.at(0) << true
                                      << QStringList() << QJsonObject{{"objectIsNull", true}}
                                      << QStringLiteral("its IPlugin::object() returned null");
    // The reason ends in an open bracket because the rest comes from the plugin loader and varies
    // between systems and Qt builds. The test then compares only the beginning. The row for the
    // missing symbol does the same with a trailing space.
    QTest::newRow("not a Qt plugin")
        << int(Kind::NotQtPlugin) << QString() << false << QStringList() << QJsonObject()
        << QStringLiteral("not a Qt plugin (");
    QTest::newRow("random bytes named like a library")
        << int(Kind::RandomBytes) << QString() << false << QStringList() << QJsonObject()
        << QStringLiteral("not a Qt plugin (");
    QTest::newRow("Qt plugin that cannot be opened")
        << int(Kind::MissingSymbol) << allowedIds.at(0) << false << QStringList() << QJsonObject()
        << QStringLiteral("the plugin loader failed: ");
}

void PluginManagerTest::rejectsLibrariesThatAreNotAllowedPlugins()
{
    QFETCH(int, kind);
    QFETCH(QString, id);
    QFETCH(bool, loads);
    QFETCH(QStringList, probeCalls);
    QFETCH(QJsonObject, config);
    QFETCH(QString, reason);

    const Probe probe = install(id, config, Kind(kind));
    PluginManager manager(nullptr);
    // The folder holds a single library, so turning it down leaves nothing registered and loading
    // reports false.
    QCOMPARE(manager.loadPlugins(), false);

    // One warning, at the default level, names the file and the reason.
    const QStringList warnings = m_capture->linesOf(QStringLiteral("orvane.plugins"), QtWarningMsg);
    QCOMPARE(warnings.size(), 1);
    // The warning names the file as it is listed in the folder, while the info lines use the
    // resolved path in probe.path. The two can differ when the build folder is reached through a
    // link.
    const QString prefix = QStringLiteral("turned down \"%1\": ")
                               .arg(QDir(m_pluginDir).absoluteFilePath(probe.fileName));
    QVERIFY2(warnings.first().startsWith(prefix + reason), qPrintable(warnings.first()));
    // A reason that ends in a bracket or a space is only a prefix. The full warning must then be
    // at least four characters longer, so an empty message from the loader, followed by just a
    // closing bracket, would fail. All other reasons must match to the last character.
    if (reason.endsWith(QLatin1Char('(')) || reason.endsWith(QLatin1Char(' ')))
        QVERIFY2(warnings.first().size() > prefix.size() + reason.size() + 3,
                 qPrintable(warnings.first())); // the loader's own words follow
    else
        QCOMPARE(warnings.first(), prefix + reason);
    QVERIFY(m_capture->linesOf(QStringLiteral("orvane.plugins"), QtInfoMsg).isEmpty());

    // The plugins are told the same: the file and the reason.
    const QVariantList turnedDown =
        manager.object()->property(IPluginManager_turnedDownProperty).toList();
    QCOMPARE(turnedDown.size(), 1);
    const QVariantMap entry = turnedDown.first().toMap();
    QCOMPARE(entry.value(QStringLiteral("file")).toString(),
             QDir(m_pluginDir).absoluteFilePath(probe.fileName));
    // Joining the prefix to the reported reason has to give back the logged warning in full,
    // including the loader's own words. This ties the property and the log together even in the
    // rows where the test knows only the beginning.
    QCOMPARE(prefix + entry.value(QStringLiteral("reason")).toString(), warnings.first());

    // A library that opens but is refused writes three lines: load started, load finished and
    // failed loading. One that cannot be opened skips the finished line. The line with the OEM
    // name comes before all of them.
    QStringList expected{oemLine(), infoLine("[BOOT][P-Load S]", probe.path)};
    if (loads)
        expected << infoLine("[BOOT][P-Load F]", probe.path);
    expected << infoLine("[BOOT][P-Load F] Failed loading:", probe.path);
    QCOMPARE(m_capture->infoLines(), expected);

    // Turned down at once: the loader is gone, and so is a plugin object
    // that had been handed to it.
    QVERIFY(manager.findChildren<QPluginLoader *>().isEmpty());
    QCOMPARE(callsOf(probe), probeCalls);
    // The rows without an identifier have nothing to look up. In the others the identifier may
    // well be an allowed one, and the lookup must still come back empty because the library was
    // refused.
    if (!id.isEmpty())
        QVERIFY(!manager.getPlugin(QUuid(id)));

    // A refused plugin must stay out of the later phases as well. The second comparison of its
    // calls would show a late setup, a shutdown or a second "destroyed".
    manager.initAndStartPlugins();
    manager.unloadPlugins();
    QCOMPARE(callsOf(probe), probeCalls);
}

void PluginManagerTest::sameIdentifierGoesToTheNameThatSortsFirst_data()
{
    // Stems of the two libraries' names; the first sorts first when case
    // is ignored.
    QTest::addColumn<QString>("winnerStem");
    QTest::addColumn<QString>("loserStem");
    QTest::addColumn<bool>("loserListedFirstOnDisk");

    QTest::newRow("name order, not the file system's") << "twina"
                                                       << "twinb" << true;
    // Byte order would put "libT..." before "libt...".
    QTest::newRow("case is ignored") << "twina"
                                     << "Twinb" << false;
}

void PluginManagerTest::sameIdentifierGoesToTheNameThatSortsFirst()
{
    QFETCH(QString, winnerStem);
    QFETCH(QString, loserStem);
    QFETCH(bool, loserListedFirstOnDisk);

    const QString id = allowedIds.at(1);
    Probe winner;
    Probe loser;
    // On a hashed folder the listing order follows the names; try fresh
    // pairs until the file system lists the loser first.
    for (int attempt = 0; attempt < 32; ++attempt) {
        QVERIFY(ProbeFixture::resetFolder(m_pluginDir));
        // The loser goes in first. A file system that lists entries in order of creation then
        // shows it first at once, and only hashed folders need several attempts.
        loser = install(id, QJsonObject(), Kind::Probe, ProbeFixture::freshLibraryName(loserStem));
        winner =
            install(id, QJsonObject(), Kind::Probe, ProbeFixture::freshLibraryName(winnerStem));
        // The row about case does not depend on the order on disk, so it leaves the loop after the
        // first pair.
        if (!loserListedFirstOnDisk || diskOrder(m_pluginDir).first() == loser.fileName)
            break;
    }
    // The loop can also end by running out of attempts, so the condition is checked again. Without
    // a loser listed first, the test could not tell name order from disk order, and it is skipped
    // instead of passing without proving anything.
    if (loserListedFirstOnDisk && diskOrder(m_pluginDir).first() != loser.fileName)
        QSKIP("this file system lists these files in name order");
    // Guards the premise of both rows. The names may have a generated part after the stem, so the
    // order is checked on the full names.
    QVERIFY(winner.fileName.compare(loser.fileName, Qt::CaseInsensitive) < 0);

    PluginManager manager(nullptr);
    QCOMPARE(manager.loadPlugins(), true);
    // The loser is loaded to the end before it is refused, so it has both load lines and then the
    // failure. The order of the lines also shows that the winner was handled first.
    QCOMPARE(m_capture->infoLines(),
             (QStringList{oemLine(), infoLine("[BOOT][P-Load S]", winner.path),
                          infoLine("[BOOT][P-Load F]", winner.path),
                          infoLine("[BOOT][P-Load S]", loser.path),
                          infoLine("[BOOT][P-Load F]", loser.path),
                          infoLine("[BOOT][P-Load F] Failed loading:", loser.path)}));
    QCOMPARE(m_capture->linesOf(QStringLiteral("orvane.plugins"), QtWarningMsg),
             QStringList{QStringLiteral("turned down \"%1\": its identifier %2 is already taken "
                                        "by \"%3\"")
                             .arg(loser.path, id, winner.path)});
    // The loser's object is destroyed during loading, before any info was requested from it, while
    // the winner has so far only been asked for its info.
    QCOMPARE(callsOf(winner), QStringList{"fillInfo"});
    QCOMPARE(callsOf(loser), QStringList{"destroyed"});
    // The info's name is the library's file name, so it shows which of two plugins with the same
    // identifier the manager kept.
    QCOMPARE(manager.getPluginInfo(QUuid(id))->name, winner.fileName);

    manager.initAndStartPlugins();
    manager.unloadPlugins();
    // The full life of a plugin in call order. The "lookup" comes from the probe itself, which
    // asks the manager for a plugin during its shutdown; the manager's own calls are the others.
    QCOMPARE(callsOf(winner), (QStringList{"fillInfo", "setup", "init", "afterInit", "start",
                                           "shutdown", "lookup", "destroyed"}));
    QCOMPARE(callsOf(loser), QStringList{"destroyed"});
}

void PluginManagerTest::libraryListedTwiceThroughALinkIsTurnedDown_data()
{
    QTest::addColumn<bool>("symbolic");

    QTest::newRow("symbolic link") << true;
    QTest::newRow("hard link") << false;
}

void PluginManagerTest::libraryListedTwiceThroughALinkIsTurnedDown()
{
    QFETCH(bool, symbolic);

    const Probe probe = install(allowedIds.at(4));
    // Named to sort after the library itself, so the library comes first.
    const QString link = QDir(m_pluginDir).absoluteFilePath(probe.fileName + QStringLiteral(".1"));
    // The POSIX calls below take bytes in the file system's encoding, not a QString.
    const QByteArray from = QFile::encodeName(probe.path);
    const QByteArray to = QFile::encodeName(link);
    QCOMPARE(symbolic ? ::symlink(from.constData(), to.constData())
                      : ::link(from.constData(), to.constData()),
             0);
    // Checks two premises: that the host counts the longer name as a library at all, and that it
    // comes second. If either failed, the test would exercise something other than the second
    // listing of the same file.
    QCOMPARE(librariesInFolderOrder(), (QStringList{probe.fileName, QFileInfo(link).fileName()}));

    PluginManager manager(nullptr);
    QCOMPARE(manager.loadPlugins(), true);
    IPlugin *plugin = manager.getPlugin(QUuid(probe.id));
    QVERIFY(plugin);
    // A QPointer turns null when its object is destroyed, so it can show later that unloading
    // really freed the plugin object. A raw pointer could not.
    QPointer<QObject> object = plugin->object();
    QVERIFY(object);
    QCOMPARE(qobject_cast<QPluginLoader *>(object->parent())->fileName(), probe.path);
    const QStringList warnings = m_capture->linesOf(QStringLiteral("orvane.plugins"), QtWarningMsg);
    // Resolving paths is enough to recognise a symbolic link, but not a hard link, which is a full
    // name of its own with a different canonical path. The hard-link row therefore requires the
    // files themselves to be recognised as the same.
    QCOMPARE(warnings,
             QStringList{QStringLiteral("turned down \"%1\": it is the library \"%2\" again, "
                                        "under another name (a link)")
                             .arg(link, probe.path)});
    QCOMPARE(m_capture->infoLines().filter(QStringLiteral("Failed loading:")).size(), 1);

    QCOMPARE(manager.initAndStartPlugins(), true);
    manager.unloadPlugins();
    QVERIFY(!object);
    // One plugin object, through its whole life exactly once.
    QCOMPARE(ProbeFixture::callsOf(journal()),
             (QStringList{"fillInfo", "setup", "init", "afterInit", "start", "shutdown", "lookup",
                          "destroyed"}));
}

void PluginManagerTest::registeredPluginIsNamedWithItsMetadata_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("warning"); // empty: none

    QTest::newRow("same SDK") << int(Kind::Probe)
                              << "name \"Probe\", version \"3.1.4\", SDK \"1.0\"" << QString();
    // The major numbers differ, 2 against 1. The result is a warning and not a refusal, so this
    // row goes through the same registration and full life as the first.
    QTest::newRow("another major SDK version")
        << int(Kind::OtherSdk) << "name \"Probe from another SDK\", version \"3.1.4\", SDK \"2.1\""
        << "was built against plugin SDK 2.1, but this launcher has SDK 1.0; it is loaded, but "
           "may misbehave until it is rebuilt against SDK 1.0";
}

void PluginManagerTest::registeredPluginIsNamedWithItsMetadata()
{
    QFETCH(int, kind);
    QFETCH(QString, summary);
    QFETCH(QString, warning);

    const Probe probe = install(allowedIds.at(5), QJsonObject(), Kind(kind));
    PluginManager manager(nullptr);
    QVERIFY(manager.loadPlugins());

    // The registration message is also of info level but belongs to its own category. infoLines()
    // does not contain it, and so the exact lists in the other tests do not mention it.
    QCOMPARE(m_capture->linesOf(QStringLiteral("orvane.plugins"), QtInfoMsg),
             QStringList{QStringLiteral("registered plugin %1 from \"%2\": %3")
                             .arg(probe.id, probe.path, summary)});
    QStringList expectedWarnings;
    if (!warning.isEmpty())
        expectedWarnings
            << QStringLiteral("plugin %1 in \"%2\" %3").arg(probe.id, probe.path, warning);
    QCOMPARE(m_capture->linesOf(QStringLiteral("orvane.plugins"), QtWarningMsg), expectedWarnings);

    // A warning only: the plugin is in service like any other.
    QCOMPARE(manager.initAndStartPlugins(), true);
    manager.unloadPlugins();
    QCOMPARE(callsOf(probe), (QStringList{"fillInfo", "setup", "init", "afterInit", "start",
                                          "shutdown", "lookup", "destroyed"}));
}

void PluginManagerTest::keepsLoadersAndPluginObjectsInTheObjectTree()
{
    const Probe a = install(allowedIds.at(0));
    const Probe b = install(allowedIds.at(3));
    // A refused library takes part in two checks: its loader must not be among the manager's
    // children, so two are expected and not three, and its code must still be in the process at
    // the end even though its object was destroyed.
    const Probe rejected = install(unknownId);

    PluginManager manager(nullptr);
    QVERIFY(manager.loadPlugins());
    // Searching direct children only shows that the loaders belong to the manager itself. The
    // plugin objects hang one level lower, each under its loader, as the loop below verifies.
    const QList<QPluginLoader *> loaders =
        manager.findChildren<QPluginLoader *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(loaders.size(), 2);
    for (const Probe &probe : {a, b}) {
        QObject *object = manager.getPlugin(QUuid(probe.id))->object();
        auto *loader = qobject_cast<QPluginLoader *>(object->parent());
        QVERIFY(loader);
        QVERIFY(loaders.contains(loader));
        QCOMPARE(loader->fileName(), probe.path);
    }

    manager.initAndStartPlugins();
    manager.unloadPlugins();
    QVERIFY(manager.findChildren<QPluginLoader *>().isEmpty());
    // Loaders and plugin objects are gone, the libraries are not.
    for (const Probe &probe : {a, b, rejected})
        QVERIFY2(libraryStillLoaded(probe.path), qPrintable(probe.path));
}

void PluginManagerTest::initialisesInInitOrder_data()
{
    QTest::addColumn<QVariantList>("orders"); // invalid: left as received

    // Expected init order: -20, 100, 500, 900. The invalid entry is the plugin that keeps the 500
    // it receives, and the negative value shows that nothing is clamped at zero.
    QTest::newRow("negative, 100, kept 500, 900") << QVariantList{900, QVariant(), -20, 100};
    QTest::newRow("three keep 500") << QVariantList{QVariant(), QVariant(), QVariant()};
    // Sorted, this gives -1, then three plugins with 100, then three with 500. One of those three
    // sets 500 itself and two merely keep it, which must make no difference.
    QTest::newRow("ties among set and kept values")
        << QVariantList{100, QVariant(), 100, -1, 500, QVariant(), 100};
}

void PluginManagerTest::initialisesInInitOrder()
{
    QFETCH(QVariantList, orders);

    QHash<QString, int> orderOf;
    QHash<QString, QString> pathOf;
    for (int i = 0; i < orders.size(); ++i) {
        QJsonObject config;
        // Leaving the key out makes the probe keep the value it is given. The table below still
        // records 500 for it, because that is the value it will be sorted by.
        if (orders.at(i).isValid())
            config.insert(QStringLiteral("initOrder"), orders.at(i).toInt());
        const Probe probe = install(allowedIds.at(i), config);
        orderOf.insert(probe.fileName, orders.at(i).isValid() ? orders.at(i).toInt() : 500);
        pathOf.insert(probe.fileName, probe.path);
    }

    PluginManager manager(nullptr);
    QVERIFY(manager.loadPlugins());
    QCOMPARE(manager.initPlugins(), true);

    // Each setup receives 500, whatever the one before it chose.
    for (const QJsonObject &line : journal()) {
        if (line.value(QStringLiteral("call")).toString() == QLatin1String("setup"))
            QCOMPARE(line.value(QStringLiteral("arg")).toInt(), 500);
    }

    // The table decides the setup order; from it follows the init order:
    // ascending, and among equals the later setup first.
    const QStringList setupOrder = librariesCalled(QStringLiteral("setup"));
    QCOMPARE(setupOrder.size(), orders.size());
    // Reversing first and then sorting stably puts later setups ahead within a tie. For setups A
    // (100), B (500), C (100), the reversed list is C, B, A, and sorting by value gives C, A, B.
    // Sorting without the reversal would give A, C, B.
    QStringList expected = setupOrder;
    std::reverse(expected.begin(), expected.end());
    std::stable_sort(expected.begin(), expected.end(), [&](const QString &l, const QString &r) {
        return orderOf.value(l) < orderOf.value(r);
    });
    QCOMPARE(librariesCalled(QStringLiteral("init")), expected);
    QCOMPARE(librariesCalled(QStringLiteral("afterInit")), expected);

    const QStringList calls = ProbeFixture::callsOf(journal());
    // The phases must not overlap: the last setup comes before the first init and the last init
    // before the first afterInit. A plugin can thus rely on all others having finished the earlier
    // phase. Nothing is started, since only initPlugins() was called.
    QVERIFY(calls.lastIndexOf(QStringLiteral("setup")) < calls.indexOf(QStringLiteral("init")));
    QVERIFY(calls.lastIndexOf(QStringLiteral("init")) < calls.indexOf(QStringLiteral("afterInit")));
    QVERIFY(!calls.contains(QStringLiteral("start")));

    QStringList expectedLines{oemLine()};
    for (const QString &library : expected)
        expectedLines << infoLine("[BOOT][P-Load S]", pathOf.value(library));
    for (const QString &library : expected) {
        expectedLines << infoLine("[BOOT][P-Init S]", pathOf.value(library))
                      << infoLine("[BOOT][P-Init F]", pathOf.value(library));
    }
    QStringList lines = m_capture->infoLines();
    // Only the lines that mark the start of a load are compared here, so the finished lines are
    // removed. That leaves one line per library after the OEM line.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString &line) {
                                   return line.startsWith(QLatin1String("[BOOT][P-Load F]"));
                               }),
                lines.end());
    // Loading follows the folder, init the init order: compare the load
    // lines as a set and the init lines in order.
    const int loads = orders.size() + 1;
    // With four plugins, loads is 5: the OEM line and four load lines, compared without regard to
    // order because the file names are generated. The remaining eight lines, a start and a finish
    // of init for each plugin, must match in order.
    QCOMPARE(QSet<QString>(lines.begin(), lines.begin() + loads),
             QSet<QString>(expectedLines.begin(), expectedLines.begin() + loads));
    QCOMPARE(lines.mid(loads), expectedLines.mid(loads));

    manager.unloadPlugins();
}

void PluginManagerTest::declinedPluginsGetOnlySetupAndAreStillFreed()
{
    const Probe keeperA = install(allowedIds.at(0));
    // With order 1 this plugin would be the first to be initialised if declining did not take it
    // out. The other decliner keeps the default order, so both positions are covered.
    const Probe declinerA = install(allowedIds.at(1), {{"setupResult", false}, {"initOrder", 1}});
    const Probe keeperB = install(allowedIds.at(2));
    const Probe declinerB = install(allowedIds.at(3), {{"setupResult", false}});

    PluginManager manager(nullptr);
    QVERIFY(manager.loadPlugins());
    // Declining in setup is a plugin's choice and not a failure, so the combined result stays
    // true.
    QCOMPARE(manager.initAndStartPlugins(), true);

    for (const Probe &decliner : {declinerA, declinerB}) {
        // No "destroyed" yet: a plugin that declines can no longer be found, but its object lives
        // on until unloadPlugins().
        QCOMPARE(callsOf(decliner), (QStringList{"fillInfo", "setup"}));
        QVERIFY(!manager.getPlugin(QUuid(decliner.id)));
        QVERIFY(!manager.getPluginInfo(QUuid(decliner.id)));
    }
    for (const Probe &keeper : {keeperA, keeperB}) {
        QCOMPARE(callsOf(keeper), (QStringList{"fillInfo", "setup", "init", "afterInit", "start"}));
        QVERIFY(manager.getPlugin(QUuid(keeper.id)));
    }
    const QStringList initLines = m_capture->infoLines().filter(QStringLiteral("[BOOT][P-Init"));
    const QStringList bootLines = m_capture->infoLines().filter(QStringLiteral("[BOOT][P-Boot"));
    // Two keepers with one start line and one finish line each make four.
    QCOMPARE(initLines.size(), 4);
    QCOMPARE(bootLines.size(), 4);
    for (const Probe &decliner : {declinerA, declinerB}) {
        QVERIFY(initLines.filter(decliner.path).isEmpty());
        QVERIFY(bootLines.filter(decliner.path).isEmpty());
    }

    manager.unloadPlugins();
    for (const Probe &decliner : {declinerA, declinerB})
        QCOMPARE(callsOf(decliner), (QStringList{"fillInfo", "setup", "destroyed"}));

    // All shutdowns come first; then the retired are freed: the decliners in
    // the order they declined, then the rest in the order of their shutdown.
    const QStringList calls = ProbeFixture::callsOf(journal());
    QVERIFY(calls.lastIndexOf(QStringLiteral("shutdown")) <
            calls.indexOf(QStringLiteral("destroyed")));
    QStringList declineOrder;
    // The manager decides the order of the setups, so the order of declining is read from the
    // journal instead of being assumed from the order of installation.
    for (const QString &library : librariesCalled(QStringLiteral("setup"))) {
        if (library == declinerA.fileName || library == declinerB.fileName)
            declineOrder << library;
    }
    QCOMPARE(librariesCalled(QStringLiteral("destroyed")),
             declineOrder + librariesCalled(QStringLiteral("shutdown")));
}

void PluginManagerTest::startsEveryPluginAndCombinesTheResults_data()
{
    QTest::addColumn<QVariantList>("startResults");
    QTest::addColumn<bool>("expected");

    QTest::newRow("all start") << QVariantList{true, true, true} << true;
    QTest::newRow("one fails") << QVariantList{true, false, true} << false;
    QTest::newRow("all fail") << QVariantList{false, false, false} << false;
}

void PluginManagerTest::startsEveryPluginAndCombinesTheResults()
{
    QFETCH(QVariantList, startResults);
    QFETCH(bool, expected);

    QHash<QString, QString> pathOf;
    for (int i = 0; i < startResults.size(); ++i) {
        const Probe probe =
            install(allowedIds.at(i + 4), {{"startResult", startResults.at(i).toBool()}});
        pathOf.insert(probe.fileName, probe.path);
    }

    PluginManager manager(nullptr);
    QVERIFY(manager.loadPlugins());
    // Called separately, not through initAndStartPlugins(), so that the result checked next is
    // that of starting alone.
    manager.initPlugins();
    // One failure makes the combined result false, but it must not end the loop: the checks below
    // require every plugin to have been started, including those after the failing one.
    QCOMPARE(manager.startPlugins(), expected);

    const QStringList started = librariesCalled(QStringLiteral("start"));
    // The set has as many members as there are plugins, so none was left out; the list has the
    // same length, so none was started twice.
    QCOMPARE(QSet<QString>(started.begin(), started.end()).size(), startResults.size());
    QCOMPARE(started.size(), startResults.size());

    QStringList expectedLines;
    for (const QString &library : started) {
        expectedLines << infoLine("[BOOT][P-Boot S]", pathOf.value(library))
                      << infoLine("[BOOT][P-Boot F]", pathOf.value(library));
    }
    // The finish line is expected after a failed start too, and each plugin's pair of lines stands
    // together before the next plugin begins.
    QCOMPARE(m_capture->infoLines().filter(QStringLiteral("[BOOT][P-Boot")), expectedLines);

    manager.unloadPlugins();
}

void PluginManagerTest::findsPluginsWhateverTheCaseOfTheIdentifier_data()
{
    QTest::addColumn<QString>("text");

    const QString id = PluginIds::statistics;
    QTest::newRow("lower case") << id;
    QTest::newRow("upper case") << id.toUpper();
    // Builds the 36 characters between the braces from two halves. mid(1, 18) skips the opening
    // brace and takes the groups of 8, 4 and 4 digits with the two hyphens between them; mid(19,
    // 18) takes the rest, beginning at the third hyphen and stopping before the closing brace.
    QTest::newRow("mixed case, no braces") << id.mid(1, 18).toUpper() + id.mid(19, 18);
}

void PluginManagerTest::findsPluginsWhateverTheCaseOfTheIdentifier()
{
    QFETCH(QString, text);
    const Probe probe = install(PluginIds::statistics);
    // With a second plugin registered, a lookup that returned just any plugin would be noticed.
    install(PluginIds::commandLine);

    PluginManager manager(nullptr);
    QVERIFY(manager.loadPlugins());
    IPlugin *plugin = manager.getPlugin(QUuid(text));
    QVERIFY(plugin);
    QCOMPARE(plugin->id(), QUuid(probe.id));
    PluginInfo *info = manager.getPluginInfo(QUuid(text));
    QVERIFY(info);
    QCOMPARE(info->name, probe.fileName);
    QVERIFY(!manager.getPlugin(QUuid(unknownId)));
    QVERIFY(!manager.getPluginInfo(QUuid(unknownId)));
    // A null identifier, which is also what QUuid makes of text it cannot parse, must not match a
    // plugin.
    QVERIFY(!manager.getPlugin(QUuid()));

    manager.unloadPlugins();
}

void PluginManagerTest::answersMetaCastsAsPluginManager_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("answer");

    QTest::newRow("class") << QByteArray("PluginManager") << "manager";
    QTest::newRow("QObject") << QByteArray("QObject") << "manager";
    QTest::newRow("interface name") << QByteArray("IPluginManager") << "interface";
    QTest::newRow("interface identifier") << QByteArray("OVL.IPluginManager/1.0") << "interface";
    QTest::newRow("a plugin's interface") << QByteArray(IPlugin_iid) << "null";
    QTest::newRow("unrelated") << QByteArray("QPluginLoader") << "null";
}

void PluginManagerTest::answersMetaCastsAsPluginManager()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, answer);

    PluginManager manager(nullptr);
    // Rows with the answer "null" keep this value. The other two answers need separate expressions
    // because the interface is a second base class and lies at a different address than the
    // object. With void pointers the compiler makes no adjustment, so the cast to the interface
    // has to be written out.
    void *expected = nullptr;
    if (answer == QLatin1String("manager"))
        expected = &manager;
    else if (answer == QLatin1String("interface"))
        expected = static_cast<IPluginManager *>(&manager);
    QCOMPARE(manager.qt_metacast(name.constData()), expected);
}

void PluginManagerTest::offersItselfWithAnEmptyManagerText()
{
    QObject parent;
    // Allocated on the heap because the parent owns it and deletes it at the end of the test.
    // Deleting it here as well would not be needed.
    auto *manager = new PluginManager(&parent);
    QCOMPARE(manager->parent(), &parent);
    QObject *asObject = manager;
    IPluginManager *asInterface = qobject_cast<IPluginManager *>(asObject);
    QCOMPARE(asInterface, static_cast<IPluginManager *>(manager));
    QCOMPARE(asInterface->object(), asObject);
    const QString text = asInterface->managerText();
    QVERIFY(text.isEmpty());
    // An empty QString and a null one compare equal but differ in isNull(). The manager must
    // return the empty, non-null kind.
    QVERIFY(!text.isNull());
}

void PluginManagerTest::pluginIsNotFoundDuringItsOwnShutdown()
{
    const QJsonArray everyone{allowedIds.at(5), allowedIds.at(6), allowedIds.at(7)};
    QHash<QString, QString> idOf;
    for (const QJsonValue &id : everyone) {
        // Each plugin gets the full list, its own identifier included, so that it also asks for
        // itself.
        const Probe probe = install(id.toString(), {{"lookupDuringShutdown", everyone}});
        idOf.insert(probe.fileName, probe.id);
    }

    PluginManager manager(nullptr);
    QVERIFY(manager.loadPlugins());
    manager.initAndStartPlugins();
    manager.unloadPlugins();

    const QStringList shutdownOrder = librariesCalled(QStringLiteral("shutdown"));
    QCOMPARE(shutdownOrder.size(), 3);
    int lookups = 0;
    for (const QJsonObject &line : journal()) {
        if (line.value(QStringLiteral("call")).toString() != QLatin1String("lookup"))
            continue;
        ++lookups;
        const int asker = shutdownOrder.indexOf(line.value(QStringLiteral("lib")).toString());
        const QString asked = line.value(QStringLiteral("arg")).toString();
        // The hash maps file names to identifiers, and key() searches it backwards from the
        // identifier asked for to the file name, whose place in the shutdown order is then found.
        // Say the order is A, B, C: when B asks, A (0) and B (1) are not after 1 and must be
        // missing, while C (2) must be found.
        const int askedFor = shutdownOrder.indexOf(idOf.key(asked));
        // Found exactly when the plugin asked for has not begun its own
        // shutdown yet; a plugin never finds itself.
        QCOMPARE(line.value(QStringLiteral("found")).toBool(), askedFor > asker);
    }
    // Each of the three plugins makes four lookups: one for each of the three listed identifiers,
    // and the one a probe also makes without any such configuration. The count ensures that the
    // loop above really compared something.
    QCOMPARE(lookups, 3 * 4);
}

void PluginManagerTest::accessorsHandOutOnlyPluginsInService_data()
{
    QTest::addColumn<bool>("windowAccepts");
    QTest::addColumn<bool>("commandLineAccepts");
    QTest::addColumn<bool>("stopBeforeSetup");

    QTest::newRow("all in service") << true << true << false;
    QTest::newRow("the main-window plugin declines") << false << true << false;
    QTest::newRow("the command-line plugin declines") << true << false << false;
    QTest::newRow("start-up stopped before any setup") << true << true << true;
}

// The runtime's accessors answer from what they were given when the plugins
// were connected; they must still hand out a role plugin exactly while the
// manager has it in service, never one that declined, was never set up, or
// has begun its shutdown.
void PluginManagerTest::accessorsHandOutOnlyPluginsInService()
{
    QFETCH(bool, windowAccepts);
    QFETCH(bool, commandLineAccepts);
    QFETCH(bool, stopBeforeSetup);

    // Makes a probe compare, during its own shutdown, what the runtime's accessors hand out with
    // what the manager finds, and write both to the journal.
    const QJsonObject asks{{"askAccessorsDuringShutdown", true}};
    QJsonObject window = asks;
    window.insert(QStringLiteral("setupResult"), windowAccepts);
    QJsonObject commandLine = asks;
    commandLine.insert(QStringLiteral("setupResult"), commandLineAccepts);
    install(PluginIds::mainWindow, window);
    install(PluginIds::commandLine, commandLine);
    install(allowedIds.at(0), asks);

    PluginManager manager(nullptr);
    manager.loadAndConnectPlugins();
    // Fetched before any setup, while all plugins can still be found, because a plugin that
    // declines is out of reach afterwards. The later checks only compare these pointers and never
    // call through them, so they may outlast their objects.
    IMainWindow *windowPlugin = pluginInterface<IMainWindow>(&manager, PluginIds::mainWindow);
    ICommandLine *commandLinePlugin =
        pluginInterface<ICommandLine>(&manager, PluginIds::commandLine);
    QVERIFY(windowPlugin);
    QVERIFY(commandLinePlugin);
    QCOMPARE(Plugin::MainWindowPlugin(), windowPlugin);
    QCOMPARE(iCommandLine(), commandLinePlugin);

    // The condition has to be set before starting. When it is true from the beginning, no plugin
    // is even set up, which is the third way of being out of service besides declining and
    // shutting down.
    manager.stopStartingWhen([stopBeforeSetup] { return stopBeforeSetup; });
    manager.initAndStartPlugins();
    const bool windowInService = windowAccepts && !stopBeforeSetup;
    const bool commandLineInService = commandLineAccepts && !stopBeforeSetup;
    // Compares two booleans and not with null, because the accessor may return something else when
    // the plugin is not in service. What matters is whether it returns this plugin.
    QCOMPARE(Plugin::MainWindowPlugin() == windowPlugin, windowInService);
    QCOMPARE(iCommandLine() == commandLinePlugin, commandLineInService);
    QCOMPARE(commandLinePluginConnected(), commandLineInService);

    manager.unloadPlugins();
    int asked = 0;
    for (const QJsonObject &line : journal()) {
        if (line.value(QStringLiteral("call")).toString() != QLatin1String("accessors"))
            continue;
        ++asked;
        for (const char *role : {"mainWindow", "commandLine"}) {
            const QString name = QString::fromLatin1(role);
            // The probe's two answers must agree, whichever they are: handed out while the manager
            // still finds the plugin, and not any more once it does not. The order of the
            // shutdowns therefore does not matter here.
            QCOMPARE(line.value(name + QStringLiteral("HandedOut")).toBool(),
                     line.value(name + QStringLiteral("Found")).toBool());
        }
    }
    // Only plugins that were set up and accepted are shut down, and only those ask. The third
    // plugin accepts in every row, so the rows expect 3, 2, 2 and 0.
    const int shutDown = stopBeforeSetup ? 0 : 1 + int(windowAccepts) + int(commandLineAccepts);
    QCOMPARE(asked, shutDown);
    QVERIFY(Plugin::MainWindowPlugin() != windowPlugin);
    QVERIFY(iCommandLine() != commandLinePlugin);
    QVERIFY(!commandLinePluginConnected());
}

void PluginManagerTest::unloadingShutsDownThenFreesAllOnce()
{
    const QList<Probe> probes{install(allowedIds.at(8)), install(allowedIds.at(9)),
                              install(allowedIds.at(10))};
    PluginManager manager(nullptr);
    QVERIFY(manager.loadPlugins());
    manager.initAndStartPlugins();
    manager.unloadPlugins();

    for (const Probe &probe : probes) {
        QVERIFY(!manager.getPlugin(QUuid(probe.id)));
        QVERIFY(!manager.getPluginInfo(QUuid(probe.id)));
        QCOMPARE(callsOf(probe).count(QStringLiteral("shutdown")), 1);
        QCOMPARE(callsOf(probe).last(), QStringLiteral("destroyed"));
    }
    // Objects are freed in the order in which they were shut down, not in reverse.
    QCOMPARE(librariesCalled(QStringLiteral("destroyed")),
             librariesCalled(QStringLiteral("shutdown")));
    QVERIFY(manager.findChildren<QPluginLoader *>().isEmpty());

    // Unloading again, as a whole or for one plugin already gone, must have no effect. Unchanged
    // counts show that neither a probe nor the manager's info log recorded anything.
    const int linesBefore = journal().size();
    const int infoBefore = m_capture->infoLines().size();
    manager.unloadPlugins();
    manager.unloadPlugin(QUuid(probes.first().id));
    QCOMPARE(journal().size(), linesBefore);
    QCOMPARE(m_capture->infoLines().size(), infoBefore);
}

void PluginManagerTest::unloadingOnePluginShutsOnlyItDown()
{
    const Probe leaving = install(allowedIds.at(11));
    const Probe staying = install(allowedIds.at(12));
    PluginManager manager(nullptr);
    QVERIFY(manager.loadPlugins());
    manager.initAndStartPlugins();

    // The upper-case form shows that unloading, like lookup, goes by the value of the identifier
    // and not by its spelling.
    manager.unloadPlugin(QUuid(leaving.id.toUpper()));
    QVERIFY(!manager.getPlugin(QUuid(leaving.id)));
    QVERIFY(manager.getPlugin(QUuid(staying.id)));
    // Retired, not yet freed: that waits for unloadPlugins.
    QCOMPARE(callsOf(leaving).mid(5), (QStringList{"shutdown", "lookup"}));
    QVERIFY(!callsOf(staying).contains(QStringLiteral("shutdown")));

    // A plugin already retired and an identifier never registered are both ignored, so the
    // shutdown is not repeated.
    manager.unloadPlugin(QUuid(leaving.id));
    manager.unloadPlugin(QUuid(unknownId));
    QCOMPARE(callsOf(leaving).count(QStringLiteral("shutdown")), 1);

    manager.unloadPlugins();
    // mid(5) drops the calls before unloading: fillInfo, setup, init, afterInit and start. What
    // remains ends with the single "destroyed" that only unloadPlugins() brings.
    QCOMPARE(callsOf(leaving).mid(5), (QStringList{"shutdown", "lookup", "destroyed"}));
    QCOMPARE(callsOf(staying).mid(5), (QStringList{"shutdown", "lookup", "destroyed"}));
    // The plugin retired earlier is freed first, since the objects are freed in the order of their
    // retirement.
    QCOMPARE(librariesCalled(QStringLiteral("destroyed")),
             (QStringList{leaving.fileName, staying.fileName}));
}

void PluginManagerTest::writesExactInfoLinesForAMixedFolder()
{
    // The folder mixes every outcome: two plugins that run, one that declines, four libraries that
    // are refused for different reasons and a text file that must leave no trace in the log.
    const Probe early = install(PluginIds::mainWindow, {{"initOrder", 100}});
    const Probe late = install(PluginIds::statistics, {{"initOrder", 900}});
    const Probe decliner = install(PluginIds::commandLine, {{"setupResult", false}});
    const Probe stranger = install(unknownId);
    const Probe notPlugin = install(allowedIds.at(0), QJsonObject(), Kind::NotIPlugin);
    const Probe plain = install(QString(), QJsonObject(), Kind::NotQtPlugin);
    const Probe junk = install(QString(), QJsonObject(), Kind::RandomBytes);
    QVERIFY(!ProbeFixture::writeTextFile(m_pluginDir, QStringLiteral("notes.txt")).isEmpty());

    PluginManager manager(nullptr);
    manager.loadAndConnectPlugins();
    manager.initAndStartPlugins();
    manager.unloadPlugins();

    const QHash<QString, Probe> byName{{early.fileName, early},
                                       {late.fileName, late},
                                       {decliner.fileName, decliner},
                                       {stranger.fileName, stranger},
                                       {notPlugin.fileName, notPlugin},
                                       {plain.fileName, plain},
                                       {junk.fileName, junk}};
    QStringList expected{oemLine()};
    // Runs parallel to the expected lines: the entry at an index names the PluginManager method
    // that must have written the line at the same index. The two lists must therefore grow
    // together.
    QStringList functions{QStringLiteral("loadPlugins")};
    for (const QString &name : librariesInFolderOrder()) {
        const QString path = byName.value(name).path;
        expected << infoLine("[BOOT][P-Load S]", path);
        if (name != plain.fileName && name != junk.fileName)
            expected << infoLine("[BOOT][P-Load F]", path);
        if (name == stranger.fileName || name == notPlugin.fileName || name == plain.fileName ||
            name == junk.fileName)
            expected << infoLine("[BOOT][P-Load F] Failed loading:", path);
    }
    while (functions.size() < expected.size())
        functions << QStringLiteral("loadPlugins");
    // The set values 100 and 900 fix the order of init, so these lines can be written down
    // directly. The decliner has none.
    expected << infoLine("[BOOT][P-Init S]", early.path) << infoLine("[BOOT][P-Init F]", early.path)
             << infoLine("[BOOT][P-Init S]", late.path) << infoLine("[BOOT][P-Init F]", late.path);
    functions << "initPlugins"
              << "initPlugins"
              << "initPlugins"
              << "initPlugins";
    // The order of starting is taken from the journal, so this part checks that the log agrees
    // with the calls really made, not which plugin is started first.
    for (const QString &name : librariesCalled(QStringLiteral("start"))) {
        expected << infoLine("[BOOT][P-Boot S]", byName.value(name).path)
                 << infoLine("[BOOT][P-Boot F]", byName.value(name).path);
        functions << "startPlugins"
                  << "startPlugins";
    }
    QCOMPARE(m_capture->infoLines(), expected);

    int index = 0;
    for (const LogCapture::Message &message : m_capture->messages()) {
        if (message.type != QtInfoMsg || message.category != QLatin1String("default"))
            continue;
        // The logged function is the full signature, so the method's name is searched for within
        // it. The index stays within the list because the comparison above has already shown that
        // the number of lines matches.
        QVERIFY2(message.function.contains(QStringLiteral("PluginManager::") + functions.at(index)),
                 qPrintable(message.function));
        QCOMPARE(QFileInfo(message.file).completeBaseName(), QStringLiteral("PluginManager"));
        ++index;
    }
    // The profile stays silent unless switched on.
    QVERIFY(m_capture->linesOf(QStringLiteral("orvane.plugins"), QtDebugMsg).isEmpty());
}

void PluginManagerTest::debugCategoryProfilesPluginTimes()
{
    // Has to be set before the manager runs, since the profile is off by default. cleanup() takes
    // the rule away again.
    QLoggingCategory::setFilterRules(QStringLiteral("orvane.plugins.debug=true"));
    const Probe kept = install(allowedIds.at(13), {{"initSleepMs", 20}});
    const Probe other = install(allowedIds.at(0));
    install(unknownId);

    PluginManager manager(nullptr);
    manager.loadPlugins();
    manager.initAndStartPlugins();
    manager.unloadPlugins();

    // The lines are joined into one text, and the multi-line option below lets the anchors match
    // at each line's start and end. A pattern thus has to fit a whole line wherever it stands.
    const QString debug =
        m_capture->linesOf(QStringLiteral("orvane.plugins"), QtDebugMsg).join(QLatin1Char('\n'));
    const auto has = [&debug](const QString &pattern) {
        return QRegularExpression(pattern, QRegularExpression::MultilineOption)
            .match(debug)
            .hasMatch();
    };
    // Paths contain dots and possibly other characters with a meaning in a pattern, so they are
    // escaped to match literally.
    const auto q = [](const QString &text) { return QRegularExpression::escape(text); };
    for (const Probe &probe : {kept, other}) {
        QVERIFY2(has(QStringLiteral("^loaded %1 in \\d+ ms$").arg(q(probe.path))),
                 qPrintable(debug));
        QVERIFY2(has(QStringLiteral("^init of %1 took \\d+ ms$").arg(q(probe.path))),
                 qPrintable(debug));
        QVERIFY2(has(QStringLiteral("^start of %1 took \\d+ ms$").arg(q(probe.path))),
                 qPrintable(debug));
    }
    const QRegularExpressionMatch slowInit =
        QRegularExpression(QStringLiteral("^init of %1 took (\\d+) ms$").arg(q(kept.path)),
                           QRegularExpression::MultilineOption)
            .match(debug);
    // The probe sleeps 20 ms in init, so the measured time must be at least that. Only a lower
    // limit is checked, because a busy machine may take longer. Without a match the captured text
    // is empty, converts to 0 and fails as well.
    QVERIFY(slowInit.captured(1).toInt() >= 20);
    // Not anchored at the start of the line, since other text may come before these words.
    QVERIFY2(has(QStringLiteral("load, init and start took \\d+ ms in total$")), qPrintable(debug));

    // The info lines are the same with the profile on.
    QCOMPARE(m_capture->infoLines().filter(QStringLiteral("Failed loading:")).size(), 1);
    for (const QString &line : m_capture->infoLines())
        QVERIFY2(!line.contains(QLatin1String(" ms")), qPrintable(line));
}

void PluginManagerTest::pluginWhoseIdentifierChangedIsStillInitialised()
{
    // This plugin registers under one allowed identifier and reports another from its setup on. No
    // other plugin here has the new one, so a search for it finds nothing.
    const Probe shifty = install(allowedIds.at(2), {{"idAfterSetup", allowedIds.at(3)}});
    PluginManager manager(nullptr);
    QVERIFY(manager.loadPlugins());
    QCOMPARE(manager.initAndStartPlugins(), true);

    // No entry answers to the new identifier, so the init lines name no file.
    QCOMPARE(m_capture->infoLines().mid(3),
             (QStringList{infoLine("[BOOT][P-Init S]", QString()),
                          infoLine("[BOOT][P-Init F]", QString()),
                          infoLine("[BOOT][P-Boot S]", shifty.path),
                          infoLine("[BOOT][P-Boot F]", shifty.path)}));
    manager.unloadPlugins();
    // The changed identifier costs nothing but the file name in the log: the plugin still goes
    // through every phase once and is freed at the end.
    QCOMPARE(callsOf(shifty), (QStringList{"fillInfo", "setup", "init", "afterInit", "start",
                                           "shutdown", "lookup", "destroyed"}));
}

// Creates a QCoreApplication, which applicationDirPath() needs, and no GUI application, so the
// test runs without a display. The moc file is included below because the class with Q_OBJECT is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(PluginManagerTest)
#include "tst_pluginmanager.moc"
