// The command-line sample plugin and the plugin template, each built as a
// project of its own against an installed launcher SDK, then loaded by the
// launcher.
#include "Commands.h"
#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "TestDirs.h"
#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

// Both tests build against the one installation made in initTestCase(), through buildAgainstSdk().
// The first then swaps its result into that installation and runs the launcher from there. The
// second takes only the template and the SDK from the prefix and runs the plugin in a sandbox, so
// the swapped plugin does not get in its way.
class PluginSdkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void samplePluginBuildsAgainstInstalledSdkAndLoads();
    void templateBuildsOutOfTreeAndRunsInTheLauncher();

private:
    // Configures and builds a project against the installed SDK.
    CommandResult buildAgainstSdk(const QString &source, const QString &build) const;

    TestDirs m_dirs;
    QString m_prefix;
};

void PluginSdkTest::initTestCase()
{
    QVERIFY(m_dirs.isValid());
    m_prefix = m_dirs.path(QStringLiteral("prefix"));
    const CommandResult install = installLauncher(m_prefix);
    QVERIFY2(install.succeeded, qPrintable(install.output));
}

CommandResult PluginSdkTest::buildAgainstSdk(const QString &source, const QString &build) const
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    // The prefix path points CMake at the installation, and the last option turns off the user
    // package registry, through which a package registered from some other folder could be found
    // instead.
    CommandResult configure =
        runCommand(QStringLiteral(ORVANE_CMAKE_COMMAND),
                   {QStringLiteral("-S"), source, QStringLiteral("-B"), build, QStringLiteral("-G"),
                    QStringLiteral("Ninja"), QStringLiteral("-DCMAKE_BUILD_TYPE=Release"),
                    QStringLiteral("-DCMAKE_PREFIX_PATH=") + m_prefix,
                    QStringLiteral("-DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON")},
                   system);
    // A failed configure goes back as it is, with its output, so callers need to check only one
    // result.
    if (!configure.succeeded)
        return configure;
    // The package came from the installation, not from the build tree.
    if (!readTextFile(build + QStringLiteral("/CMakeCache.txt"))
             .contains(QStringLiteral("OrvaneLauncher_DIR:PATH=") + m_prefix)) {
        // CMake itself succeeded here but found the package elsewhere. Marking the result as
        // failed makes the caller's usual check stop the test, and the added line says why. The
        // match covers only the start of the value, so any folder below the prefix is accepted.
        configure.succeeded = false;
        configure.output += QStringLiteral("\nOrvaneLauncher was not found in the prefix");
        return configure;
    }
    return runCommand(QStringLiteral(ORVANE_CMAKE_COMMAND), {QStringLiteral("--build"), build},
                      system, 300000);
}

void PluginSdkTest::samplePluginBuildsAgainstInstalledSdkAndLoads()
{
    // Folders of this test's own: the log and spool file read below then come from this launch,
    // while the installation stays in m_dirs.
    TestDirs dirs;
    QVERIFY(dirs.isValid());
    const QString prefix = m_prefix;
    const QString build = dirs.path(QStringLiteral("sdk-build"));
    const CommandResult compile =
        buildAgainstSdk(QStringLiteral(ORVANE_SOURCE_DIR "/sample-plugins/commandline"), build);
    QVERIFY2(compile.succeeded, qPrintable(compile.output));

    // The SDK-built plugin takes the place of the installed one.
    const QString application = QFileInfo(prefix + QStringLiteral("/bin/orvane")).canonicalPath();
    const QString installed = application + QStringLiteral("/xplugins/libcommandline.so");
    // QFile::copy() refuses to overwrite, so the installed plugin has to go first. The check also
    // proves that there was one to replace.
    QVERIFY(QFile::remove(installed));
    QVERIFY(QFile::copy(build + QStringLiteral("/xplugins/libcommandline.so"), installed));

    QProcessEnvironment environment = dirs.environment();
    // Offscreen, so the launcher needs no display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.start(prefix + QStringLiteral("/bin/orvane"),
                   {QStringLiteral("--launched-by-engine")});
    QVERIFY(launcher.waitForStarted(10000));

    // The plugin handled the command line, and the host asked it for its
    // option text: the launch counts as one by the engine.
    QTRY_VERIFY_WITH_TIMEOUT(
        readTextFile(dirs.launcherLog())
            .contains(QStringLiteral("[CMD] received: \"--launched-by-engine\"")),
        30000);
    // The record may be written after the log line, so it gets its own wait. The wait also ensures
    // that first() below has an element to return.
    QTRY_VERIFY_WITH_TIMEOUT(!readJsonLines(dirs.spoolFile()).isEmpty(), 30000);
    QCOMPARE(readJsonLines(dirs.spoolFile()).first().value("text").toString(), "ove");
    // Checked after both waits, when the command line has been handled and the plugins have
    // therefore had their chance to load.
    QVERIFY(!readTextFile(dirs.launcherLog()).contains(QStringLiteral("Failed loading")));

    // When a check above fails, this is not reached; the destructor of the local QProcess then
    // kills the launcher.
    launcher.kill();
    launcher.waitForFinished(10000);
}

void PluginSdkTest::templateBuildsOutOfTreeAndRunsInTheLauncher()
{
    // The template as installed with the SDK.
    const QString build = m_dirs.path(QStringLiteral("template-build"));
    // The build folder lies outside the template's folder, so the installed sources stay apart
    // from what the build writes.
    const CommandResult compile =
        buildAgainstSdk(m_prefix + QStringLiteral("/share/doc/orvane/plugin-template"), build);
    QVERIFY2(compile.succeeded, qPrintable(compile.output));

    // Dropped into a copy of the build's launcher, beside the command-line
    // plugin whose links it logs and a probe that ends the event loop.
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString hello = sandbox.pluginDirectory() + QStringLiteral("/libhello.so");
    QVERIFY(QFile::copy(build + QStringLiteral("/xplugins/libhello.so"), hello));
    QVERIFY(sandbox.addSamplePlugin(QStringLiteral("libcommandline.so")));
    // This probe offers no role and is there only to end the run, 1000 ms after its start by the
    // key's name. An empty result from addProbe() fails the test at once.
    QVERIFY(!sandbox
                 .addProbe({{QStringLiteral("id"), PluginIds::freeSlot1},
                            {QStringLiteral("offers"), QJsonArray()},
                            {QStringLiteral("exitAfterStartMs"), 1000}})
                 .isEmpty());

    // The link is passed on the launcher's own command line, so one run covers start, one command
    // line and shutdown.
    const LauncherRun run = sandbox.run({QStringLiteral("orvane://play/7?token=abc")});
    QVERIFY2(run.finished && !run.crashed, qPrintable(sandbox.describe(run)));
    QCOMPARE(run.exitCode, 0);

    const QList<LogLine> log = sandbox.logLines();
    const QString described = sandbox.describe(run);
    // Comparing whole lists demands exactly one such line: a missing registration fails, and so
    // does a second one. The expected path is the copied file, which shows that this very library
    // was registered.
    QCOMPARE(
        messagesStartingWith(log, QStringLiteral("registered plugin ") + PluginIds::freeSlot11),
        QStringList{QStringLiteral("registered plugin %1 from \"%2\": name \"Hello\", "
                                   "version \"1.0.0\", SDK \"1.0\"")
                        .arg(PluginIds::freeSlot11, hello)});
    QVERIFY2(messagesStartingWith(log, QStringLiteral("turned down")).isEmpty(),
             qPrintable(described));
    // All of the plugin's lines in order. The sandbox was given no main-window plugin, hence
    // "false"; one link was passed, hence a count of 1. The token must be masked here as well.
    const QStringList hellos = messagesStartingWith(log, QStringLiteral("[HELLO]"));
    QCOMPARE(hellos, (QStringList{QStringLiteral("[HELLO] started, main window plugin present: "
                                                 "false"),
                                  QStringLiteral("[HELLO] command line: "
                                                 "\"orvane://play/7?token=***\""),
                                  QStringLiteral("[HELLO] shut down after 1 command lines")}));
    // The plugin's own lines carry its file, line and function.
    const int started = indexOfMessage(log, QStringLiteral("[HELLO] started"));
    QCOMPARE(log.at(started).file, QStringLiteral("HelloPlugin"));
    QVERIFY(log.at(started).line > 0);
    // Only a part is matched, as the function text can also carry a return type and parameters
    // around the name.
    QVERIFY2(log.at(started).function.contains(QStringLiteral("HelloPlugin::start")),
             qPrintable(log.at(started).function));
}

QTEST_GUILESS_MAIN(PluginSdkTest)
#include "tst_plugin_sdk.moc"
