// The launcher in a Wayland session without X, on a real compositor (weston,
// headless): it chooses Wayland by itself, shows its window, and serves a
// link from a second launch, whose activation token travels with the link
// and never reaches the command-line handler. Weston offers no activation:
// the window asks for attention.

#include "HeadlessCompositor.h"
#include "LauncherSandbox.h"
#include "ProbedLauncher.h"
#include "WaylandSession.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

// Each test builds its own sandbox as a local, so no launcher or log carries over from one test or
// data row to the next. The first two skip when weston is missing. The token test starts no
// compositor, since it only looks at what reaches the handler, and so runs either way.
class LauncherOnWestonTest : public QObject
{
    Q_OBJECT

private slots:
    void firstLaunchShowsItsWindowAndServesALink();
    void platformNamedByTheUserWins_data();
    void platformNamedByTheUserWins();
    void tokenTravelsAheadOfTheLinkNotAsACommand_data();
    void tokenTravelsAheadOfTheLinkNotAsACommand();
};

// Two launches share one log file: the first stays up, the second hands over its link and ends.
// The checks then read that log for what each process did.
void LauncherOnWestonTest::firstLaunchShowsItsWindowAndServesALink()
{
    if (!HeadlessCompositor::isInstalled(HeadlessCompositor::Kind::Weston))
        QSKIP("weston is not installed (Debian package weston)");
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // Declared after the sandbox, so destroyed before it: the runtime directory it works in comes
    // from the sandbox.
    HeadlessCompositor weston(HeadlessCompositor::Kind::Weston, sandbox.runtimeDirectory());
    QVERIFY2(weston.start(), qPrintable(weston.errorText()));
    // Has to follow weston.start(), as it passes on the socket name the launcher will connect to.
    QVERIFY(prepareWaylandSession(sandbox, weston.socketName()));

    QProcess *launcher = sandbox.start();
    // The second launch may only start once the first one listens, or it would find no one to give
    // the link to.
    if (!sandbox.waitForLogMessage(QStringLiteral("[IPC] command server listening")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));

    const QString token = QStringLiteral("token-from-the-desktop-42");
    // Set after the first launcher started, so only the second launch carries the token. Its odd
    // text makes a chance match in the log search below unlikely.
    sandbox.setEnvironmentVariable(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
    const LauncherRun second = sandbox.run({QStringLiteral("orvane://library")});
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(sandbox.describe(second)));
    QVERIFY(sandbox.waitForLogMessage(QStringLiteral("[WINDOW] listed: \"orvane://library\"")));
    // Said once the window, raised for the link, is on the compositor's screen.
    QVERIFY(sandbox.waitForLogMessage(
        QStringLiteral("[WINDOW] activation: the compositor offers none; asked for attention")));

    const QStringList banners =
        messagesStartingWith(sandbox.logLines(), QStringLiteral("[LAUNCH] \"Orvane"));
    // Also guards first() and last() below: QCOMPARE leaves the test when the count is wrong, so
    // neither is called on an empty list.
    QCOMPARE(banners.size(), 2);
    QVERIFY2(banners.first().contains(QStringLiteral("primary launch")) &&
                 banners.first().contains(QStringLiteral("(wayland)")),
             qPrintable(banners.first()));
    QVERIFY2(banners.last().contains(QStringLiteral("second launch")), qPrintable(banners.last()));
    QFile log(sandbox.logFilePath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the whole log, so the token would be found in a line of either
    // launch.
    QVERIFY(!log.readAll().contains(token.toLatin1()));
    // The second launch has ended and the first one still runs: neither a replacement nor an extra
    // process is left.
    QCOMPARE(sandbox.runningLauncherPids(), QList<qint64>{launcher->processId()});
}

// An empty platformVariable means QT_QPA_PLATFORM is not set at all. The xcb row expects no
// fallback to Wayland, though a compositor is there.
void LauncherOnWestonTest::platformNamedByTheUserWins_data()
{
    QTest::addColumn<QString>("platformVariable");
    // Empty: the no-display exit.
    QTest::addColumn<QString>("runsOn");
    QTest::newRow("none named: Wayland") << QString() << QStringLiteral("wayland");
    QTest::newRow("offscreen") << QStringLiteral("offscreen") << QStringLiteral("offscreen");
    QTest::newRow("X11, with no X display") << QStringLiteral("xcb") << QString();
}

// Sets the display variables by hand, because QT_QPA_PLATFORM is what differs from row to row.
void LauncherOnWestonTest::platformNamedByTheUserWins()
{
    QFETCH(QString, platformVariable);
    QFETCH(QString, runsOn);
    if (!HeadlessCompositor::isInstalled(HeadlessCompositor::Kind::Weston))
        QSKIP("weston is not installed (Debian package weston)");
    ProbedLauncher launcher;
    LauncherSandbox &sandbox = launcher.sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    HeadlessCompositor weston(HeadlessCompositor::Kind::Weston, sandbox.runtimeDirectory());
    QVERIFY2(weston.start(), qPrintable(weston.errorText()));
    // Without DISPLAY there is no X server to reach, so the xcb row must fail and the row naming
    // no platform has only Wayland to find.
    sandbox.unsetEnvironmentVariable(QStringLiteral("DISPLAY"));
    sandbox.setEnvironmentVariable(QStringLiteral("WAYLAND_DISPLAY"), weston.socketName());
    if (platformVariable.isEmpty())
        sandbox.unsetEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"));
    else
        sandbox.setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), platformVariable);

    // This launcher is expected to end by itself, so run() waits for its exit code, 3. A crash is
    // ruled out separately, so that it cannot pass for the orderly exit.
    if (runsOn.isEmpty()) {
        const LauncherRun run = sandbox.run();
        QVERIFY2(run.finished && !run.crashed && run.exitCode == 3, qPrintable(sandbox.describe(run)));
        return;
    }
    QVERIFY(launcher.startPrimary());
    const QStringList banners =
        messagesStartingWith(sandbox.logLines(), QStringLiteral("[LAUNCH] \"Orvane"));
    QCOMPARE(banners.size(), 1);
    // The brackets make the whole name match: the offscreen row looks for "(offscreen)".
    QVERIFY2(banners.first().contains(QStringLiteral("(%1)").arg(runsOn)),
             qPrintable(banners.first()));
}

// The rows vary the variable that holds the token and the number of arguments: two, one and none.
void LauncherOnWestonTest::tokenTravelsAheadOfTheLinkNotAsACommand_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("Wayland token") << QStringLiteral("XDG_ACTIVATION_TOKEN")
                                   << QStringList{QStringLiteral("orvane://play/7"),
                                                  QStringLiteral("--launched-by-engine")};
    QTest::newRow("startup id") << QStringLiteral("DESKTOP_STARTUP_ID")
                                << QStringList{QStringLiteral("orvane://library")};
    // Nothing to carry it with: nothing is sent.
    QTest::newRow("no arguments") << QStringLiteral("XDG_ACTIVATION_TOKEN") << QStringList();
}

// The running launcher's handler gets the arguments, and only them.
void LauncherOnWestonTest::tokenTravelsAheadOfTheLinkNotAsACommand()
{
    QFETCH(QString, variable);
    QFETCH(QStringList, arguments);
    ProbedLauncher launcher;
    QVERIFY(launcher.startPrimary());
    // Set once the primary runs, so the token belongs to the later launches. It stays set for the
    // marker launch too.
    launcher.sandbox.setEnvironmentVariable(variable, QStringLiteral("a-token_TIME7"));
    const LauncherRun second = launcher.sandbox.run(arguments);
    QVERIFY2(second.finished && second.exitCode == 0,
             qPrintable(launcher.sandbox.describe(second)));
    // The marker closes the sequence: a token handled as a command of the second launch would come
    // before "after" and spoil the comparison. Without it, the row with no arguments would have
    // nothing to wait for.
    const LauncherRun marker = launcher.sandbox.run({QStringLiteral("after")});
    QVERIFY2(marker.finished && marker.exitCode == 0,
             qPrintable(launcher.sandbox.describe(marker)));
    // The first row waits for 2 + 1 = 3 entries: the link, the option and "after". The row with no
    // arguments waits for 0 + 1 = 1, "after" alone.
    QCOMPARE(launcher.waitForHandled(arguments.size() + 1),
             arguments + QStringList{QStringLiteral("after")});
}

// The test itself needs no display: the windows belong to the launcher processes it starts.
QTEST_GUILESS_MAIN(LauncherOnWestonTest)
#include "tst_launcher_on_weston.moc"
