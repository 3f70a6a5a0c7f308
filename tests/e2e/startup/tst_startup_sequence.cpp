// The real launcher, seen from outside: its log, its probes' journals, its
// exit code and what it leaves behind.

#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// A probe installed under this id takes the main window's place, which is what brings it
// prepareStartup and onHostReady; under OtherProbeId the same probe gets neither.
const QString MainWindowProbeId = PluginIds::mainWindow;
const QString OtherProbeId = QStringLiteral("{91240a5d-8a30-46b6-b9db-40412ff98cc4}");

// What the host called; the probe's own look-ups are left out.
QStringList hostCalls(const QList<QJsonObject> &journal)
{
    QStringList calls = ProbeFixture::callsOf(journal);
    // Removed wherever they occur, because the tests below compare the whole list or its last two
    // entries, and a look-up in between would break both.
    calls.removeAll(QStringLiteral("lookup"));
    return calls;
}

} // namespace

// Each test body builds its own sandbox, so no state passes from one to the next. A function
// ending in _data fills a table, and Qt Test runs the body of the same name once per row, each row
// with a fresh launcher.
class StartupSequenceTest : public QObject
{
    Q_OBJECT

private slots:
    void setUpComesBeforePluginsAndMainWindowBeforeInit();
    void commandLineIsLoggedTwiceMasked_data();
    void commandLineIsLoggedTwiceMasked();
    void exitCodeOfTheEventLoopIsReturned_data();
    void exitCodeOfTheEventLoopIsReturned();
    void runsWithoutMainWindowPlugin_data();
    void runsWithoutMainWindowPlugin();
    void killedLauncherLeavesNoLockBehind();
    void everyLaunchRecordsTheInstallation();
    void exportsTheGraphicsDriverHints();
};

// The order is checked from two sides: positions in the launcher's log for the set-up steps, and
// the probe's journal for the calls the host made. The probe ends the run itself with code 0.
void StartupSequenceTest::setUpComesBeforePluginsAndMainWindowBeforeInit()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString probe = sandbox.addProbe(ProbeFixture::exitingProbe(MainWindowProbeId, 0));
    QVERIFY(!probe.isEmpty());

    const LauncherRun run = sandbox.run();
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));

    // Process and services set up, command line logged, then the plugins.
    const QList<LogLine> log = sandbox.logLines();
    const int webEngine = indexOfMessage(log, QStringLiteral("[QTWEBENGINEPROCESS_PATH]:"));
    const int runCommand = indexOfMessage(log, QStringLiteral("[app run cmd]: "));
    const int boot = indexOfMessage(log, QStringLiteral("[BOOT]:[main]"));
    const int oem = indexOfMessage(log, QStringLiteral("[OEM] "));
    const int firstLoad = indexOfMessage(log, QStringLiteral("[BOOT][P-Load S]"));
    // Only webEngine is compared with 0; the others must lie above it, so a negative index for any
    // of them breaks the chain too. The two command line entries must be neighbours: indexes 2, 5,
    // 6, 8, 11 pass, while 2, 5, 7, 8, 11 fail.
    QVERIFY2(webEngine >= 0 && webEngine < runCommand && runCommand + 1 == boot && boot < oem &&
                 oem < firstLoad,
             qPrintable(sandbox.describe(run)));
    // The index is known to be valid here, since the check above ended the test otherwise. The
    // quotation marks are part of the logged text.
    QCOMPARE(log.at(webEngine).message,
             QStringLiteral("[QTWEBENGINEPROCESS_PATH]: \"OrvaneWeb.exe\""));
    QCOMPARE(log.at(webEngine).file, QStringLiteral("main"));
    QCOMPARE(log.at(webEngine).level, QStringLiteral("info"));
    QVERIFY(
        messagesStartingWith(log, QStringLiteral("Can't open the style sheet file.")).isEmpty());

    // The main window is prepared before any plugin is initialised, and told
    // the host is ready once they all started.
    const QStringList calls = hostCalls(sandbox.journal(probe));
    const QStringList expected = {
        QStringLiteral("fillInfo"),    QStringLiteral("prepareStartup"),
        QStringLiteral("setup"),       QStringLiteral("init"),
        QStringLiteral("afterInit"),   QStringLiteral("start"),
        QStringLiteral("onHostReady"), QStringLiteral("shutdown"),
        QStringLiteral("destroyed"),
    };
    // Equality of the whole list also rejects a repeated or additional call, not just a wrong
    // order.
    QCOMPARE(calls, expected);
    const QList<QJsonObject> prepared =
        ProbeFixture::callsNamed(sandbox.journal(probe), QStringLiteral("prepareStartup"));
    // Taking the first entry needs a non-empty list; the comparison above has already shown that
    // prepareStartup was called exactly once.
    QCOMPARE(prepared.first().value(QStringLiteral("arg")).toBool(), true);
}

void StartupSequenceTest::commandLineIsLoggedTwiceMasked_data()
{
    // The second column holds only what follows the program's path. Each argument is followed by "
    // ; ", the last one included, so "a" and "b" give "a ; b ; " and no arguments give an empty
    // string.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("loggedAfterProgram");

    QTest::newRow("no arguments") << QStringList() << QString();
    QTest::newRow("two arguments")
        << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("a ; b ; ");
    // Only the token's value is replaced by ***; the user name before it and the argument after it
    // must come through unchanged.
    QTest::newRow("a sign-in link is masked")
        << QStringList{QStringLiteral("orvane://login?user=ann&token=s3cr3t"),
                       QStringLiteral("--x")}
        << QStringLiteral("orvane://login?user=ann&token=*** ; --x ; ");
    // A log that escaped the accented letter or lost it in a conversion would fail the comparison.
    QTest::newRow("non-ASCII text stays readable")
        << QStringList{QStringLiteral("caf\u00e9")} << QStringLiteral("caf\u00e9 ; ");
}

void StartupSequenceTest::commandLineIsLoggedTwiceMasked()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, loggedAfterProgram);

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // This probe is here to end the run; its journal is not read.
    QVERIFY(!sandbox.addProbe(ProbeFixture::exitingProbe(OtherProbeId, 0)).isEmpty());

    const LauncherRun run = sandbox.run(arguments);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));

    // The program's own path counts as the first entry, with the same separator: for "a" and "b"
    // the text is the path followed by " ; a ; b ; ".
    const QString text = sandbox.executablePath() + QStringLiteral(" ; ") + loggedAfterProgram;
    const QList<LogLine> log = sandbox.logLines();
    // Comparing lists instead of searching for the text proves that each prefix occurs on exactly
    // one line. This message has two spaces after the colon and the next has one, and both must
    // match literally.
    QCOMPARE(messagesStartingWith(log, QStringLiteral("[app run cmd]: ")),
             QStringList{QStringLiteral("[app run cmd]:  \"%1\"").arg(text)});
    QCOMPARE(messagesStartingWith(log, QStringLiteral("[BOOT]:[main]")),
             QStringList{QStringLiteral("[BOOT]:[main] \"%1\"").arg(text)});
}

void StartupSequenceTest::exitCodeOfTheEventLoopIsReturned_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::newRow("0") << 0;
    QTest::newRow("5") << 5;
    // A Unix parent normally sees only the low eight bits of an exit status, so 256 would come
    // back as 0.
    QTest::newRow("255, the largest a process can return") << 255;
}

void StartupSequenceTest::exitCodeOfTheEventLoopIsReturned()
{
    QFETCH(int, exitCode);

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString probe = sandbox.addProbe(ProbeFixture::exitingProbe(OtherProbeId, exitCode));

    const LauncherRun run = sandbox.run();
    // A crash is ruled out first, because the exit code of a process that ended by a signal says
    // nothing about the event loop.
    QVERIFY2(run.finished && !run.crashed, qPrintable(sandbox.describe(run)));
    QCOMPARE(run.exitCode, exitCode);

    // Shut down in order, and no other launcher was started.
    const QStringList calls = hostCalls(sandbox.journal(probe));
    QCOMPARE(calls.count(QStringLiteral("start")), 1);
    // With nine calls this is mid(7), which leaves indexes 7 and 8, so no host call may follow
    // destroyed.
    QCOMPARE(calls.mid(calls.size() - 2),
             (QStringList{QStringLiteral("shutdown"), QStringLiteral("destroyed")}));
    QVERIFY(sandbox.runningLauncherPids().isEmpty());
}

void StartupSequenceTest::runsWithoutMainWindowPlugin_data()
{
    QTest::addColumn<QString>("probeId");
    QTest::addColumn<QJsonArray>("offers");

    // The two rows take away one condition each: here the id is not the main window's, in the next
    // row the id is right but the plugin offers another interface.
    QTest::newRow("no main window plugin")
        << OtherProbeId << QJsonArray{QStringLiteral("ICommandLine")};
    QTest::newRow("main window plugin without the interface")
        << MainWindowProbeId << QJsonArray{QStringLiteral("IBuriedpoint")};
}

void StartupSequenceTest::runsWithoutMainWindowPlugin()
{
    QFETCH(QString, probeId);
    QFETCH(QJsonArray, offers);

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QJsonObject config = ProbeFixture::exitingProbe(probeId, 3);
    // Inserting replaces any value already stored under this key, so the probe offers exactly what
    // the row lists.
    config.insert(QStringLiteral("offers"), offers);
    const QString probe = sandbox.addProbe(config);

    const LauncherRun run = sandbox.run({QStringLiteral("x")});
    QVERIFY2(run.finished && !run.crashed, qPrintable(sandbox.describe(run)));
    // A code other than 0 shows that the probe got far enough to end the run itself.
    QCOMPARE(run.exitCode, 3);

    const QStringList calls = ProbeFixture::callsOf(sandbox.journal(probe));
    // Without this check a plugin that was never loaded would also pass the two absence checks
    // that follow.
    QVERIFY(calls.contains(QStringLiteral("start")));
    QVERIFY(!calls.contains(QStringLiteral("prepareStartup")));
    QVERIFY(!calls.contains(QStringLiteral("onHostReady")));
}

void StartupSequenceTest::killedLauncherLeavesNoLockBehind()
{
    // The probe keeps the first launcher running; the launch after it exits
    // on its own.
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString probe = sandbox.addProbe(
        {{QStringLiteral("id"), OtherProbeId},
         {QStringLiteral("laterRuns"),
          QJsonObject{{QStringLiteral("exitAfterStartMs"), 0}, {QStringLiteral("exitCode"), 9}}}});

    QProcess *first = sandbox.start();
    // The kill has to wait for this call. A launcher killed earlier might not have taken its lock
    // yet, and the test would then prove nothing.
    QVERIFY(sandbox.waitForJournalCall(probe, QStringLiteral("start")));
    const LauncherRun killed = sandbox.kill(first);
    // QProcess reports an end by a signal as a crash, so crashed is the expected outcome here.
    QVERIFY2(killed.finished && killed.crashed, qPrintable(sandbox.describe(killed)));

    // Had the lock survived, this launch would only forward and return 0.
    const LauncherRun next = sandbox.run();
    QVERIFY2(next.finished, qPrintable(sandbox.describe(next)));
    // 9 is set only under laterRuns, so it shows that the second launcher loaded the probe and ran
    // its own event loop.
    QCOMPARE(next.exitCode, 9);
    // The journal covers both runs, one start from each launcher.
    QCOMPARE(ProbeFixture::callsOf(sandbox.journal(probe)).count(QStringLiteral("start")), 2);
}

void StartupSequenceTest::everyLaunchRecordsTheInstallation()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // Written before the first launch, which is the one that records the name and version checked
    // below.
    QVERIFY(
        sandbox.writeInstallationInfo(QStringLiteral("Orvane"), QStringLiteral("10.41.210.1001")));
    QVERIFY(!sandbox.addProbe(ProbeFixture::exitingProbe(OtherProbeId, 0)).isEmpty());

    const LauncherRun first = sandbox.run();
    QVERIFY2(first.finished && first.exitCode == 0, qPrintable(sandbox.describe(first)));
    const QString id =
        sandbox.registryValue(QStringLiteral("Installation/InstallationId")).toString();
    // QUuid turns malformed text into a null id, so the first half checks the form. The length
    // demands the notation without braces: 32 digits and 4 hyphens make 36, while braces would
    // make 38.
    QVERIFY2(!QUuid(id).isNull() && id.size() == 36, qPrintable(id));
    QCOMPARE(sandbox.registryValue(QStringLiteral("Launcher/InstallationIdCopy")).toString(), id);
    QCOMPARE(sandbox.registryValue(QStringLiteral("Launcher/ExecutablePath")).toString(),
             sandbox.executablePath());
    QCOMPARE(sandbox.registryValue(QStringLiteral("Launcher/InstallationName")).toString(),
             QStringLiteral("Orvane"));

    // An update of the file does not override the recorded version, and the
    // identifier stays.
    QVERIFY(sandbox.writeInstallationInfo(QStringLiteral("Orvane"), QStringLiteral("11.0.0.1")));
    // The same sandbox is used again so that the values recorded by the first launch are still
    // there; a new one would have nothing to preserve.
    const LauncherRun second = sandbox.run();
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(sandbox.describe(second)));
    QCOMPARE(sandbox.registryValue(QStringLiteral("Launcher/Version")).toString(),
             QStringLiteral("10.41.210.1001"));
    QCOMPARE(sandbox.registryValue(QStringLiteral("Installation/InstallationId")).toString(), id);
}

void StartupSequenceTest::exportsTheGraphicsDriverHints()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QProcess nm;
    // The -D option reads the dynamic symbol table, the one other modules can see, and
    // --defined-only drops symbols the launcher merely imports.
    nm.start(QStringLiteral("nm"),
             {QStringLiteral("-D"), QStringLiteral("--defined-only"), sandbox.executablePath()});
    QVERIFY(nm.waitForFinished(LauncherSandbox::DefaultTimeoutMs));
    const QString symbols = QString::fromLatin1(nm.readAllStandardOutput());
    for (const char *name : {"NvOptimusEnablement", "AmdPowerXpressRequestHighPerformance"}) {
        // D and B stand for initialised and zeroed data, in lower case for local symbols.
        // MultilineOption lets $ match at the end of each line, so a longer name that merely
        // starts with this one does not count.
        const QRegularExpression exported(QStringLiteral(" [DdBb] %1$").arg(QLatin1String(name)),
                                          QRegularExpression::MultilineOption);
        QVERIFY2(exported.match(symbols).hasMatch(), name);
    }
    // The launcher does not hand its whole symbol table out.
    QVERIFY2(!symbols.contains(QStringLiteral(" T main\n")), qPrintable(symbols));
}

// The test only starts processes and reads their results, so a QCoreApplication is enough and it
// needs no display. The moc file is included below because the Q_OBJECT class is declared in this
// source file.
QTEST_GUILESS_MAIN(StartupSequenceTest)
#include "tst_startup_sequence.moc"
