// `cmake --install` into a temporary prefix: the layout, the desktop entry,
// and an orvane:// link opened with xdg-open reaching the running launcher.
#include "Commands.h"
#include "TestDirs.h"
#include "TestFiles.h"
#include "VirtualDisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

// Installs once into a temporary prefix, which the tests then share. Qt Test runs the slots in the
// order they are declared, with initTestCase() first, so m_prefix is set before a data function or
// test reads it. The display starts only in the last test; until then desktopEnvironment()
// describes a session without one.
class InstallationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void laysOutALinuxInstallation_data();
    void laysOutALinuxInstallation();
    void desktopEntryIsValidAndHandlesLinks();
    void xdgOpenHandsTheLinkToTheRunningLauncher();

private:
    // The folder the executable really lives in, behind bin/orvane.
    QString applicationFolder() const;
    QProcessEnvironment desktopEnvironment() const;

    TestDirs m_dirs;
    QString m_prefix;
    VirtualDisplay m_display;
    // A member rather than a local, so that cleanupTestCase() can still end the launcher when a
    // failed check leaves the test early.
    QProcess m_launcher;
};

void InstallationTest::initTestCase()
{
    QVERIFY(m_dirs.isValid());
    m_prefix = m_dirs.path(QStringLiteral("prefix"));
    const CommandResult install = installLauncher(m_prefix);
    QVERIFY2(install.succeeded, qPrintable(install.output));
}

void InstallationTest::cleanupTestCase()
{
    // Only the xdg-open test starts this process; when that test was skipped or failed before the
    // start, there is nothing to end.
    if (m_launcher.state() != QProcess::NotRunning) {
        m_launcher.kill();
        m_launcher.waitForFinished(10000);
    }
}

QString InstallationTest::applicationFolder() const
{
    // canonicalPath() follows the link and then drops the file name, which gives the folder of the
    // link's target and not bin/. It is empty when the target does not exist.
    return QFileInfo(m_prefix + QStringLiteral("/bin/orvane")).canonicalPath();
}

QProcessEnvironment InstallationTest::desktopEnvironment() const
{
    QProcessEnvironment environment = m_dirs.environment();
    // The desktop entry runs plain "orvane", so the prefix's bin folder must come first for the
    // lookup to find this installation before another one on the PATH.
    environment.insert(QStringLiteral("PATH"), m_prefix + QStringLiteral("/bin:") +
                                                   environment.value(QStringLiteral("PATH")));
    // A plain X display and no desktop environment: xdg-open goes by the
    // registered scheme handler.
    for (const char *name :
         {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER"})
        environment.remove(QString::fromLatin1(name));
    // The environment is a snapshot of the display's state at this call: without a name, Qt
    // programs draw offscreen and DISPLAY is removed, so that they cannot reach the display of
    // whoever runs the tests.
    if (m_display.name().isEmpty()) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        environment.insert(QStringLiteral("DISPLAY"), m_display.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    return environment;
}

void InstallationTest::laysOutALinuxInstallation_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("underApplicationFolder");

    QTest::newRow("runtime library") << "libOLauncher.so.10" << true;
    QTest::newRow("main-window plugin") << "xplugins/libmainwindow.so" << true;
    QTest::newRow("command-line plugin") << "xplugins/libcommandline.so" << true;
    QTest::newRow("statistics plugin") << "xplugins/libstatistics.so" << true;
    QTest::newRow("desktop entry") << "share/applications/orvane.desktop" << false;
    // arg() fills both places of %1, so 16 gives share/icons/hicolor/16x16/apps/orvane.png. The
    // path doubles as the row's name, which keeps the names distinct.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString icon = QStringLiteral("share/icons/hicolor/%1x%1/apps/orvane.png").arg(size);
        QTest::newRow(qPrintable(icon)) << icon << false;
    }
    QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/orvane.svg" << false;
    QTest::newRow("plugin interface header") << "include/orvane/IPlugin.h" << false;
    QTest::newRow("plugin identifiers header") << "include/orvane/PluginIds.h" << false;
    QTest::newRow("command-line topic header") << "include/orvane/CommandLineTopic.h" << false;
    QTest::newRow("SDK version header") << "include/orvane/OrvaneSdk.h" << false;
    QTest::newRow("plugin guide") << "share/doc/orvane/writing-plugins.md" << false;
    QTest::newRow("plugin template") << "share/doc/orvane/plugin-template/CMakeLists.txt" << false;
    QTest::newRow("runtime header") << "include/orvane/olauncher/OEvent.h" << false;
}

void InstallationTest::laysOutALinuxInstallation()
{
    QFETCH(QString, path);
    QFETCH(bool, underApplicationFolder);

    const QFileInfo link(m_prefix + QStringLiteral("/bin/orvane"));
    // A dangling link passes this check but fails the next one, as its canonical path is empty.
    QVERIFY(link.isSymLink());
    QVERIFY(QFileInfo(link.canonicalFilePath()).isExecutable());
    // The row picks the base: "runtime library" is looked up beside the real executable, "desktop
    // entry" directly below the prefix.
    const QString base = underApplicationFolder ? applicationFolder() : m_prefix;
    QVERIFY2(QFileInfo::exists(base + QLatin1Char('/') + path),
             qPrintable(base + QLatin1Char('/') + path));
}

void InstallationTest::desktopEntryIsValidAndHandlesLinks()
{
    const QString entry = m_prefix + QStringLiteral("/share/applications/orvane.desktop");
    const CommandResult validation =
        runCommand(QStringLiteral("desktop-file-validate"), {entry}, desktopEnvironment());
    QVERIFY2(validation.succeeded, qPrintable(validation.output));
    // The validator can print warnings or hints and still exit with 0, so any output at all counts
    // as a failure.
    QVERIFY2(validation.output.trimmed().isEmpty(), qPrintable(validation.output));

    const QString text = readTextFile(entry);
    // The newlines on both sides demand the whole line: a further MIME type or another argument in
    // the entry would fail the test.
    QVERIFY(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/orvane;\n")));
    QVERIFY(text.contains(QStringLiteral("\nExec=orvane %u\n")));
}

void InstallationTest::xdgOpenHandsTheLinkToTheRunningLauncher()
{
    // xdg-open hands links to scheme handlers only on a display.
    if (!VirtualDisplay::isAvailable())
        QSKIP("Xvfb is not installed");
    // The display must run before desktopEnvironment() is called, since the environment takes over
    // its name; in the other order everything below would be set to offscreen.
    QVERIFY(m_display.start());
    const QProcessEnvironment environment = desktopEnvironment();
    const QString applications = m_dirs.dataHome() + QStringLiteral("/applications");
    QVERIFY(QDir().mkpath(applications));
    // The copy comes before the commands below, because xdg-mime is given the entry by its file
    // name only. QFile::copy() does not overwrite, so an entry already there would fail the test.
    QVERIFY(QFile::copy(m_prefix + QStringLiteral("/share/applications/orvane.desktop"),
                        applications + QStringLiteral("/orvane.desktop")));
    for (const auto &command : QList<QStringList>{
             {QStringLiteral("update-desktop-database"), applications},
             {QStringLiteral("xdg-mime"), QStringLiteral("default"),
              QStringLiteral("orvane.desktop"), QStringLiteral("x-scheme-handler/orvane")}}) {
        // The first element is the program and the rest its arguments: the second list runs
        // xdg-mime with "default", the entry and the scheme type.
        const CommandResult result = runCommand(command.first(), command.mid(1), environment);
        QVERIFY2(result.succeeded, qPrintable(result.output));
    }
    // Asks for the handler again, so that a registration that did not take effect shows up here
    // and not as a timeout after xdg-open.
    const CommandResult handler = runCommand(QStringLiteral("xdg-mime"),
                                             {QStringLiteral("query"), QStringLiteral("default"),
                                              QStringLiteral("x-scheme-handler/orvane")},
                                             environment);
    QCOMPARE(handler.output.trimmed(), "orvane.desktop");

    // The launcher and xdg-open get the same environment, so that whatever xdg-open starts sees
    // the same folders and display as the running launcher.
    m_launcher.setProcessEnvironment(environment);
    m_launcher.start(m_prefix + QStringLiteral("/bin/orvane"), QStringList());
    QVERIFY(m_launcher.waitForStarted(10000));
    // The link is sent only after the window is shown; sent earlier, it could race the start of
    // the launcher that is meant to receive it.
    QTRY_VERIFY_WITH_TIMEOUT(
        readTextFile(m_dirs.launcherLog()).contains(QStringLiteral("[WINDOW] shown")), 30000);
    // The plugins came from the installation's own xplugins folder.
    QVERIFY(readTextFile(m_dirs.launcherLog())
                .contains(QStringLiteral("[BOOT][P-Load F] \"%1/xplugins/libcommandline.so\"")
                              .arg(applicationFolder())));

    const CommandResult opened = runCommand(
        QStringLiteral("xdg-open"), {QStringLiteral("orvane://play/7?token=abc")}, environment);
    QVERIFY2(opened.succeeded, qPrintable(opened.output));
    // xdg-open may return before the link has been logged, so the log is polled. The expected text
    // has the token's value masked: token=abc appears as token=***.
    QTRY_VERIFY_WITH_TIMEOUT(
        readTextFile(m_dirs.launcherLog())
            .contains(QStringLiteral("[CMD] received: \"orvane://play/7?token=***\"")),
        30000);
    // This means something only after the wait above: before the link is logged, the token would
    // be absent in any case.
    QVERIFY(!readTextFile(m_dirs.launcherLog()).contains(QStringLiteral("token=abc")));
    // The first launcher must have outlived the handover.
    QCOMPARE(m_launcher.state(), QProcess::Running);
}

// The test process needs no GUI application of its own, as the windows belong to the launcher it
// starts.
QTEST_GUILESS_MAIN(InstallationTest)
#include "tst_installation.moc"
