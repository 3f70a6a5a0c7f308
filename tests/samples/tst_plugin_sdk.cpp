// The command-line sample plugin built as a project of its own against an
// installed launcher SDK, then loaded by the installed launcher.
#include "Commands.h"
#include "TestDirs.h"
#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

class PluginSdkTest : public QObject
{
    Q_OBJECT

private slots:
    void samplePluginBuildsAgainstInstalledSdkAndLoads();
};

void PluginSdkTest::samplePluginBuildsAgainstInstalledSdkAndLoads()
{
    TestDirs dirs;
    QVERIFY(dirs.isValid());
    const QString prefix = dirs.path(QStringLiteral("prefix"));
    const CommandResult install = installLauncher(prefix);
    QVERIFY2(install.succeeded, qPrintable(install.output));

    const QString build = dirs.path(QStringLiteral("sdk-build"));
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    const CommandResult configure = runCommand(
        QStringLiteral(ORVANE_CMAKE_COMMAND),
        {QStringLiteral("-S"), QStringLiteral(ORVANE_SOURCE_DIR "/sample-plugins/commandline"),
         QStringLiteral("-B"), build, QStringLiteral("-G"), QStringLiteral("Ninja"),
         QStringLiteral("-DCMAKE_BUILD_TYPE=Release"),
         QStringLiteral("-DCMAKE_PREFIX_PATH=") + prefix,
         QStringLiteral("-DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON")},
        system);
    QVERIFY2(configure.succeeded, qPrintable(configure.output));
    // The package came from the installation, not from the build tree.
    QVERIFY(readTextFile(build + QStringLiteral("/CMakeCache.txt"))
                .contains(QStringLiteral("OrvaneLauncher_DIR:PATH=") + prefix));
    const CommandResult compile = runCommand(QStringLiteral(ORVANE_CMAKE_COMMAND),
                                             {QStringLiteral("--build"), build}, system, 300000);
    QVERIFY2(compile.succeeded, qPrintable(compile.output));

    // The SDK-built plugin takes the place of the installed one.
    const QString application = QFileInfo(prefix + QStringLiteral("/bin/orvane")).canonicalPath();
    const QString installed = application + QStringLiteral("/xplugins/libcommandline.so");
    QVERIFY(QFile::remove(installed));
    QVERIFY(QFile::copy(build + QStringLiteral("/xplugins/libcommandline.so"), installed));

    QProcessEnvironment environment = dirs.environment();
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
    QTRY_VERIFY_WITH_TIMEOUT(!readJsonLines(dirs.spoolFile()).isEmpty(), 30000);
    QCOMPARE(readJsonLines(dirs.spoolFile()).first().value("text").toString(), "ove");
    QVERIFY(!readTextFile(dirs.launcherLog()).contains(QStringLiteral("Failed loading")));

    launcher.kill();
    launcher.waitForFinished(10000);
}

QTEST_GUILESS_MAIN(PluginSdkTest)
#include "tst_plugin_sdk.moc"
