// A launcher stopped while it starts: a termination signal ends it in
// order and holds nothing against the plugin that was running; a kill holds
// it against that plugin only when the next start is cut short in the same
// call again; and two installations sharing one data folder never judge
// each other's starts.

#include "LauncherLog.h"
#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

// Starts real launcher processes with probe plugins, interrupts them with a signal or a kill at a
// chosen point, and reads from the probes' journals and the launcher's log how each one ended. A
// test waits for a journal entry that proves the launcher has reached that point, then interrupts
// it and waits for its exit; without the wait the signal could land in another phase. Journal and
// log build up over the runs of one sandbox, so runs are told apart by pid or by a rising call
// count. Where a later run follows in the same sandbox, it shows what the interruption left
// behind, and writeProbeConfig() can replace a probe's settings beforehand so that this run ends
// by itself.
bool writeProbeConfig(const QString &library, const QJsonObject &config)
{
    // The settings lie beside the library under its full name plus a suffix: libslow.so is
    // configured by libslow.so.json.
    QFile file(library + QStringLiteral(".json"));
    // Truncating replaces the old settings as a whole, so a key left out of config, such as
    // initSleepMs, is gone for the next start. A failed open skips the write, and a failed write
    // returns -1, so both give false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QJsonDocument(config).toJson()) > 0;
}

// The journal of an undisturbed run, in order. It is compared as a complete list, so a missing,
// extra or reordered call fails the test just as a wrong one does.
const QStringList wholeLife{"fillInfo", "setup",    "init",   "afterInit",
                            "start",    "shutdown", "lookup", "destroyed"};

// Long enough that every signal lands inside it, even on a loaded machine.
constexpr int slowInitMs = 60000;

} // namespace

// Qt Test runs each private slot as a test and pairs a slot with the one of the same name plus
// _data, so the two have to be renamed together. The tests build their own sandboxes and share no
// state through this class.
class StartupInterruptedTest : public QObject
{
    Q_OBJECT

private slots:
    void terminationSignalDuringInitEndsInOrder_data();
    void terminationSignalDuringInitEndsInOrder();
    void signalAtTheEdgesOfStartUp_data();
    void signalAtTheEdgesOfStartUp();
    void killedTwiceWhileIdleHoldsNothingAgainstAnyPlugin();
    void secondSignalEndsAtOnceAndCountsAgainstNoPlugin();
    void killedInTheSameCallTwiceInARowKeepsThePluginOff();
    void instancesSharingADataFolderLeaveEachOtherAlone();
};

void StartupInterruptedTest::terminationSignalDuringInitEndsInOrder_data()
{
    // The column type has to be the one QFETCH names in the test, hence the int casts in the rows.
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// Interrupts the first of two plugins inside init, checks how far each one got, then starts the
// same sandbox again to see that both the order and the plugin are unharmed.
void StartupInterruptedTest::terminationSignalDuringInitEndsInOrder()
{
    QFETCH(int, signalNumber);
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // The slow plugin is initialised first; the other one after it.
    const QString slow =
        sandbox.addProbe({{"id", PluginIds::freeSlot4}, {"initOrder", 1}, {"initSleepMs", 5000}},
                         QStringLiteral("libslow.so"));
    // Asking for the exit at start lets the later sandbox.run() end by itself. In the interrupted
    // run it has no effect, as start is never reached.
    const QString other =
        sandbox.addProbe({{"id", PluginIds::freeSlot2}, {"initOrder", 2}, {"exitAfterStartMs", 0}},
                         QStringLiteral("libother.so"));

    QProcess *launcher = sandbox.start();
    // Once init is in the journal, the 5000 ms sleep leaves ample time for the signal to arrive
    // while the call is still under way.
    QVERIFY(sandbox.waitForJournalCall(slow, QStringLiteral("init")));
    QCOMPARE(::kill(pid_t(launcher->processId()), signalNumber), 0);
    const LauncherRun interrupted = sandbox.waitForExit(launcher);

    QVERIFY2(interrupted.finished && !interrupted.crashed && interrupted.exitCode == 0,
             qPrintable(sandbox.describe(interrupted)));
    // The call under way returned; the rest of the start-up was skipped and
    // the plugins set up were shut down and freed.
    QCOMPARE(ProbeFixture::callsOfProcess(sandbox.journal(slow), interrupted.pid),
             (QStringList{"fillInfo", "setup", "init", "shutdown", "lookup", "destroyed"}));
    // This plugin was set up but its turn for init never came, so init is missing here, yet it
    // still gets the same shutdown, lookup and destroyed as the slow one.
    QCOMPARE(ProbeFixture::callsOfProcess(sandbox.journal(other), interrupted.pid),
             (QStringList{"fillInfo", "setup", "shutdown", "lookup", "destroyed"}));
    const QList<LogLine> log = sandbox.logLines();
    QVERIFY(!messagesContaining(log, QStringLiteral("[SIGNAL]")).isEmpty());
    QCOMPARE(log.last().message, QStringLiteral("[LAUNCH] exit code: 0"));

    // Nothing is held against the plugin.
    QVERIFY(QDir(sandbox.dataHome() + QStringLiteral("/orvane"))
                .entryList({QStringLiteral("plugin-call*")}, QDir::Files)
                .isEmpty());
    const LauncherRun next = sandbox.run();
    QVERIFY2(next.finished && next.exitCode == 0, qPrintable(sandbox.describe(next)));
    // The settings are unchanged, so init sleeps its 5000 ms again, this time to the end, and the
    // plugin goes through all its calls.
    QCOMPARE(ProbeFixture::callsOfProcess(sandbox.journal(slow), next.pid), wholeLife);
    QVERIFY(messagesContaining(sandbox.logLines(), QStringLiteral("tried again")).isEmpty());
}

void StartupInterruptedTest::signalAtTheEdgesOfStartUp_data()
{
    // The moment picks the slow call, the way the launcher is started and the expected ending; the
    // test compares it with "load" and "nohup" and treats anything else as "report".
    QTest::addColumn<QString>("moment");
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("SIGTERM in the launch report, the last step") << "report" << int(SIGTERM);
    QTest::newRow("SIGINT in the launch report, the last step") << "report" << int(SIGINT);
    QTest::newRow("SIGTERM while the plugins load") << "load" << int(SIGTERM);
    QTest::newRow("SIGHUP that nohup made the launcher ignore") << "nohup" << int(SIGHUP);
}

void StartupInterruptedTest::signalAtTheEdgesOfStartUp()
{
    QFETCH(QString, moment);
    QFETCH(int, signalNumber);

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // Loaded in name order: the slow one first.
    const QString slow = sandbox.addProbe(
        {{"id", PluginIds::statistics},
         {"slowCalls", QJsonObject{{moment == QLatin1String("load") ? "fillInfo" : "sendLauncherEvent",
                                    moment == QLatin1String("nohup") ? 0 : 3000}}}},
        QStringLiteral("libaslow.so"));
    const QString other =
        sandbox.addProbe({{"id", PluginIds::freeSlot2}}, QStringLiteral("libbother.so"));

    QProcess *launcher = nullptr;
    if (moment == QLatin1String("nohup")) {
        // Started as nohup starts a program: the signal ignored, then exec.
        launcher = new QProcess(this);
        // This start bypasses sandbox.start(), so the environment and working directory are set by
        // hand; otherwise the launcher would inherit those of the test run.
        launcher->setProcessEnvironment(sandbox.environment());
        launcher->setWorkingDirectory(sandbox.root());
        // An ignored signal stays ignored across exec, while a handler would be reset. The path
        // after the script becomes $0, and exec keeps the shell's pid, so processId() below is the
        // launcher's own and the signals do not go to a shell in between.
        launcher->start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                               QStringLiteral("trap '' HUP; exec \"$0\""),
                                               sandbox.executablePath()});
        QVERIFY(launcher->waitForStarted());
    } else {
        launcher = sandbox.start();
    }
    const pid_t pid = pid_t(launcher->processId());
    QVERIFY(sandbox.waitForJournalCall(
        slow, moment == QLatin1String("load") ? QStringLiteral("fillInfo")
                                              : QStringLiteral("sendLauncherEvent")));
    QCOMPARE(::kill(pid, signalNumber), 0);
    // The hang-up should have no effect, so a second signal is needed to end the launcher. The log
    // check below tells which of the two did it.
    if (moment == QLatin1String("nohup"))
        QCOMPARE(::kill(pid, SIGTERM), 0);
    const LauncherRun ended = sandbox.waitForExit(launcher);
    QVERIFY2(ended.finished && !ended.crashed && ended.exitCode == 0,
             qPrintable(sandbox.describe(ended)));

    const QStringList slowCalls = ProbeFixture::callsOfProcess(sandbox.journal(slow), ended.pid);
    const QStringList otherCalls = ProbeFixture::callsOfProcess(sandbox.journal(other), ended.pid);
    if (moment == QLatin1String("load")) {
        // Loaded but never set up: only freed. The rest is not even loaded.
        QCOMPARE(slowCalls, (QStringList{"fillInfo", "destroyed"}));
        // An empty list means the journal has no entry at all from this pid, not even fillInfo.
        QCOMPARE(otherCalls, QStringList());
    } else {
        // Up and reported: it ends like a window close, the close reported.
        QCOMPARE(slowCalls.count(QStringLiteral("sendLauncherEvent")), 2);
        QVERIFY(slowCalls.contains(QStringLiteral("shutdown")));
        QVERIFY(otherCalls.contains(QStringLiteral("shutdown")));
        const QStringList ending = messagesStartingWith(sandbox.logLines(),
                                                        QStringLiteral("[SIGNAL] ending the event loop"));
        QCOMPARE(ending.size(), 1);
        // The line ends with the number of the signal that caused it. In the nohup row that must
        // be SIGTERM, 15 on Linux; the number of SIGHUP, 1, would show that the ignored signal was
        // acted on after all.
        QVERIFY2(ending.first().endsWith(
                     QStringLiteral(": %1").arg(moment == QLatin1String("nohup") ? SIGTERM : signalNumber)),
                 qPrintable(ending.first()));
    }
    QCOMPARE(sandbox.logLines().last().message, QStringLiteral("[LAUNCH] exit code: 0"));
}

// Killed while it waits in its event loop (a logout, the OOM killer), twice:
// no plugin was in a call, so none is held to account.
void StartupInterruptedTest::killedTwiceWhileIdleHoldsNothingAgainstAnyPlugin()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString probe = sandbox.addProbe({{"id", PluginIds::statistics}}, QStringLiteral("libstatistics.so"));
    const QString other = sandbox.addProbe({{"id", PluginIds::commandLine}}, QStringLiteral("libcommandline.so"));
    // The counter doubles as the number of launch reports to wait for: the journal still holds the
    // first run's report, so the second round needs two. A killed launcher adds no close report
    // that would upset this count.
    for (int kill = 1; kill <= 2; ++kill) {
        QProcess *launcher = sandbox.start();
        // Up: the launch was reported, the last start-up step.
        QVERIFY(sandbox.waitForJournalCall(probe, QStringLiteral("sendLauncherEvent"), kill));
        // Idle: the safe-start note names no call once the report's returned.
        QVERIFY(LauncherSandbox::waitFor([&] {
            const QDir data(sandbox.dataHome() + QStringLiteral("/orvane"));
            // No note yet, or more than one, counts as not idle, and the check is repeated until
            // the wait gives up.
            const QStringList notes = data.entryList({QStringLiteral("plugin-call.*.json")});
            if (notes.size() != 1)
                return false;
            QFile note(data.filePath(notes.first()));
            if (!note.open(QIODevice::ReadOnly))
                return false;
            // A note that is empty or cannot be parsed yields an empty object. Testing for that
            // first keeps a half-written note from passing as one that names no call.
            const QJsonObject content = QJsonDocument::fromJson(note.readAll().trimmed()).object();
            return !content.isEmpty() && !content.contains(QStringLiteral("call"));
        }));
        QVERIFY(sandbox.kill(launcher).crashed);
    }
    // Neither probe ended its launcher so far, which kept it idle until the kill. The third run
    // has to end by itself, so this probe now asks for the exit; its id is repeated because the
    // whole file is replaced.
    QVERIFY(writeProbeConfig(other, {{"id", PluginIds::commandLine}, {"exitAfterStartMs", 0}}));
    const LauncherRun third = sandbox.run();
    QVERIFY2(third.finished && third.exitCode == 0, qPrintable(sandbox.describe(third)));
    QCOMPARE(ProbeFixture::callsOfProcess(sandbox.journal(probe), third.pid).count("start"), 1);
    QCOMPARE(ProbeFixture::callsOfProcess(sandbox.journal(other), third.pid).count("start"), 1);
    const QList<LogLine> log = sandbox.logLines();
    QVERIFY(messagesContaining(log, QStringLiteral("turned down")).isEmpty());
    QVERIFY(messagesContaining(log, QStringLiteral("tried again")).isEmpty());
}

// Ends three launchers in a row with a second signal during init, one before the loop and two in
// it, then checks that a fourth start still runs the plugin in full.
void StartupInterruptedTest::secondSignalEndsAtOnceAndCountsAgainstNoPlugin()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString slow = sandbox.addProbe(
        {{"id", PluginIds::freeSlot4}, {"initSleepMs", slowInitMs}, {"exitAfterStartMs", 0}},
        QStringLiteral("libslow.so"));

    QProcess *launcher = sandbox.start();
    QVERIFY(sandbox.waitForJournalCall(slow, QStringLiteral("init")));
    const pid_t pid = pid_t(launcher->processId());
    QCOMPARE(::kill(pid, SIGTERM), 0);
    // The first request waits for init to return; the second does not.
    QVERIFY(sandbox.waitForLogMessage(QStringLiteral("[SIGNAL]")));
    // The log line proves that the first signal was taken in. Sent back to back, two equal signals
    // could merge into one while the first is pending, and the launcher would just wait for init.
    QCOMPARE(::kill(pid, SIGTERM), 0);
    const LauncherRun ended = sandbox.waitForExit(launcher);
    // QProcess reports a process that died from a signal as crashed, which sets this death apart
    // from the orderly exit after a single signal.
    QVERIFY2(ended.finished && ended.crashed, qPrintable(sandbox.describe(ended)));

    // Twice in a row would keep it off, were such a death held against it.
    for (int start = 0; start < 2; ++start) {
        launcher = sandbox.start();
        // Both counts include the earlier launchers: with start at 0 this waits for the second
        // init and the second [SIGNAL] line, with start at 1 for the third of each.
        QVERIFY(sandbox.waitForJournalCall(slow, QStringLiteral("init"), start + 2));
        QCOMPARE(::kill(pid_t(launcher->processId()), SIGTERM), 0);
        QVERIFY(LauncherSandbox::waitFor([&] {
            return sandbox.logLines().size() > 0 &&
                   messagesContaining(sandbox.logLines(), QStringLiteral("[SIGNAL]")).size() ==
                       start + 2;
        }));
        QCOMPARE(::kill(pid_t(launcher->processId()), SIGTERM), 0);
        QVERIFY(sandbox.waitForExit(launcher).crashed);
    }
    // Without initSleepMs the init call no longer sleeps for a minute, and the exit at start ends
    // the run.
    QVERIFY(writeProbeConfig(slow, {{"id", PluginIds::freeSlot4}, {"exitAfterStartMs", 0}}));
    const LauncherRun next = sandbox.run();
    QVERIFY2(next.finished && next.exitCode == 0, qPrintable(sandbox.describe(next)));
    QCOMPARE(ProbeFixture::callsOfProcess(sandbox.journal(slow), next.pid), wholeLife);
    const QList<LogLine> log = sandbox.logLines();
    QVERIFY(messagesContaining(log, QStringLiteral("tried again")).isEmpty());
    // One line for each of the three launchers ended by a second signal.
    QCOMPARE(messagesContaining(log, QStringLiteral("counts against no plugin")).size(), 3);
}

// Follows one plugin over three starts: killed in init, tried again and killed in the same call,
// then kept off while the other plugin runs normally.
void StartupInterruptedTest::killedInTheSameCallTwiceInARowKeepsThePluginOff()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString slow = sandbox.addProbe(
        {{"id", PluginIds::freeSlot4}, {"initSleepMs", slowInitMs}}, QStringLiteral("libslow.so"));
    // This probe ends the third run. In the first two the launcher is killed while the slow plugin
    // sleeps in init.
    const QString other = sandbox.addProbe({{"id", PluginIds::freeSlot2}, {"exitAfterStartMs", 0}},
                                           QStringLiteral("libother.so"));

    // Killed once in init: tried again, with a warning that says so.
    QProcess *launcher = sandbox.start();
    QVERIFY(sandbox.waitForJournalCall(slow, QStringLiteral("init")));
    QVERIFY(sandbox.kill(launcher).crashed);
    launcher = sandbox.start();
    // A second init entry shows that a single kill does not yet keep the plugin off.
    QVERIFY(sandbox.waitForJournalCall(slow, QStringLiteral("init"), 2));
    const QStringList retried =
        messagesContaining(sandbox.logLines(), QStringLiteral("tried again"));
    QCOMPARE(retried.size(), 1);
    QVERIFY2(retried.first().contains(QStringLiteral("the init call of \"%1\"").arg(slow)),
             qPrintable(retried.first()));

    // Killed there again: now it stays off, and the rest starts.
    QVERIFY(sandbox.kill(launcher).crashed);
    const LauncherRun third = sandbox.run();
    QVERIFY2(third.finished && third.exitCode == 0, qPrintable(sandbox.describe(third)));
    // Turned down means not called at all: even fillInfo is missing from the third run's journal.
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(slow), third.pid).isEmpty());
    QCOMPARE(ProbeFixture::callsOfProcess(sandbox.journal(other), third.pid), wholeLife);
    const QStringList off =
        messagesContaining(sandbox.logLines(), QStringLiteral("turned down \"%1\"").arg(slow));
    QCOMPARE(off.size(), 1);
    QVERIFY2(off.first().contains(QStringLiteral("during its init call")) &&
                 off.first().contains(QStringLiteral("two starts in a row")),
             qPrintable(off.first()));
}

// Runs one installation from start to end while the other is still in init, then starts the first
// again to see whether the overlap left anything against its plugin.
void StartupInterruptedTest::instancesSharingADataFolderLeaveEachOtherAlone()
{
    // Two installations with lock and socket names of their own, one data folder.
    LauncherSandbox stable;
    LauncherSandbox beta;
    QVERIFY2(stable.isValid() && beta.isValid(), qPrintable(stable.errorText() + beta.errorText()));
    QVERIFY(stable.writeConfig(
        {{"InstanceLockName", "orvane-stable"}, {"CommandServerName", "orvane-stable-commands"}}));
    QVERIFY(beta.writeConfig(
        {{"InstanceLockName", "orvane-beta"}, {"CommandServerName", "orvane-beta-commands"}}));
    // The beta takes over the stable sandbox's data and runtime folders, so both keep their notes
    // in the same place. This has to happen before the beta is started, since a process gets its
    // environment at its start.
    for (const QString &name : {QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_RUNTIME_DIR")})
        beta.setEnvironmentVariable(name, stable.environment().value(name));
    // The 4000 ms in init are the window in which the beta's whole run is meant to fit. Both
    // probes share the id and the library's file name, so a mix-up between the installations could
    // hit the same plugin.
    const QString stableSlow = stable.addProbe(
        {{"id", PluginIds::freeSlot4}, {"initSleepMs", 4000}, {"exitAfterStartMs", 0}},
        QStringLiteral("libslow.so"));
    const QString betaProbe = beta.addProbe({{"id", PluginIds::freeSlot4}, {"exitAfterStartMs", 0}},
                                            QStringLiteral("libslow.so"));

    // The beta starts and ends while the stable one is in init.
    QProcess *stableLaunch = stable.start();
    QVERIFY(stable.waitForJournalCall(stableSlow, QStringLiteral("init")));
    // run() returns once the beta has ended, so its journal is complete here; the stable launcher
    // is waited for afterwards.
    const LauncherRun betaRun = beta.run();
    QVERIFY2(betaRun.finished && betaRun.exitCode == 0, qPrintable(beta.describe(betaRun)));
    QCOMPARE(ProbeFixture::callsOfProcess(beta.journal(betaProbe), betaRun.pid), wholeLife);
    const LauncherRun stableRun = stable.waitForExit(stableLaunch);
    QVERIFY2(stableRun.finished && stableRun.exitCode == 0, qPrintable(stable.describe(stableRun)));

    // Neither took the other's running start for a crash.
    const LauncherRun stableAgain = stable.run();
    QVERIFY2(stableAgain.finished && stableAgain.exitCode == 0,
             qPrintable(stable.describe(stableAgain)));
    QCOMPARE(ProbeFixture::callsOfProcess(stable.journal(stableSlow), stableAgain.pid), wholeLife);
    const QList<LogLine> log = stable.logLines();
    QVERIFY(messagesContaining(log, QStringLiteral("turned down")).isEmpty());
    QVERIFY(messagesContaining(log, QStringLiteral("tried again")).isEmpty());
    // The data folder is shared, so a missing list here means that neither installation has put a
    // plugin on it.
    QVERIFY(!QFile::exists(stable.dataHome() + QStringLiteral("/orvane/plugins-kept-off.json")));
}

// The guiless main gives the test a QCoreApplication, enough for QProcess, and needs no display.
QTEST_GUILESS_MAIN(StartupInterruptedTest)
#include "tst_startup_interrupted.moc"
