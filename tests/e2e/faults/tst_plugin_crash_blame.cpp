// A crash explains itself and is laid at the right door: the log of the
// launch that crashed names the cause, the library whose code crashed, the
// call under way and a backtrace; the next start keeps that library off and
// the sample window says so, until the player asks to try it again.

#include "LauncherLog.h"
#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"

#include "olauncher/KeptOffPlugins.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A probe in the role that receives `call`, and one that ends the event loop.
QString roleOf(const QString &call)
{
    // The returned id decides which launcher call the probe will receive. "sendLauncherEvent"
    // gives the statistics id and "handleCommandLine" the command line id, while a call such as
    // "init", which is not tied to one role, falls through to freeSlot4.
    if (call == QLatin1String("prepareStartup") || call == QLatin1String("onHostReady"))
        return PluginIds::mainWindow;
    if (call == QLatin1String("handleCommandLine"))
        return PluginIds::commandLine;
    if (call == QLatin1String("sendLauncherEvent"))
        return PluginIds::statistics;
    return PluginIds::freeSlot4;
}

} // namespace

// The crash tests share one course. Each fills a fresh LauncherSandbox with probes, lets one
// launch die, mends or changes what the next start will find, and launches again. They judge by
// three sources: the run result (finished, crashed, exit code), the journal each probe writes per
// process id, and the launcher's log. The order matters, since letTheNextLaunchDie is set before
// the launch it concerns and a probe's configuration is rewritten only after the crash has been
// examined.
class PluginCrashBlameTest : public QObject
{
    Q_OBJECT

private slots:
    void crashExplainsItselfAndKeepsThePluginOff_data();
    void crashExplainsItselfAndKeepsThePluginOff();
    void crashOnAPluginsOwnThreadBlamesThatPlugin();
    void crashIsChargedByEvidence_data();
    void crashIsChargedByEvidence();
    void sampleWindowTellsAndTryAgainBringsItBack();
    void dataFolderThatCannotBeWrittenIsSaid();
};

void PluginCrashBlameTest::crashExplainsItselfAndKeepsThePluginOff_data()
{
    QTest::addColumn<QString>("failIn");
    QTest::addColumn<QString>("failBy");
    // This text is expected twice, in the [CRASH] line of the launch that died and in the warning
    // of the next start, so both must word the cause alike.
    QTest::addColumn<QString>("cause");

    QTest::newRow("SIGSEGV in init") << "init"
                                     << "segv"
                                     << "SIGSEGV (invalid memory access)";
    QTest::newRow("abort in init") << "init"
                                   << "abort"
                                   << "SIGABRT (abort)";
    // An exception is reported by its type and its text, not as the abort that an uncaught
    // exception ends in. The probe's text ends with the name of the failing call, here "init".
    QTest::newRow("exception in init")
        << "init"
        << "throw"
        << "uncaught exception std::runtime_error: probe fails in init";
    QTest::newRow("SIGSEGV in prepareStartup") << "prepareStartup"
                                               << "segv"
                                               << "SIGSEGV (invalid memory access)";
    QTest::newRow("SIGSEGV in onHostReady") << "onHostReady"
                                            << "segv"
                                            << "SIGSEGV (invalid memory access)";
    QTest::newRow("SIGSEGV in handleCommandLine") << "handleCommandLine"
                                                  << "segv"
                                                  << "SIGSEGV (invalid memory access)";
    QTest::newRow("exception in the launch report")
        << "sendLauncherEvent"
        << "throw"
        << "uncaught exception std::runtime_error: probe fails in sendLauncherEvent";
}

void PluginCrashBlameTest::crashExplainsItselfAndKeepsThePluginOff()
{
    QFETCH(QString, failIn);
    QFETCH(QString, failBy);
    QFETCH(QString, cause);

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // The dying probe takes the role that gets the failing call. With another id the call would
    // not reach it and the launch would end without a crash.
    const QString id = roleOf(failIn);
    const QString dying =
        sandbox.addProbe({{"id", id}, {"failIn", failIn}, {"failBy", failBy}, {"failExitCode", 0}},
                         QStringLiteral("libdying.so"));
    // Ends the event loop.
    const QString good = sandbox.addProbe(
        {{"id", id == PluginIds::freeSlot2 ? PluginIds::freeSlot3 : PluginIds::freeSlot2},
         {"exitAfterStartMs", 200}},
        QStringLiteral("libgood.so"));

    sandbox.letTheNextLaunchDie(true);
    // Only this launch is given an argument; the second one, through run(), gets none.
    QProcess *launcher = sandbox.start({QStringLiteral("--from-test")});
    const LauncherRun crashed = sandbox.waitForExit(launcher);
    QVERIFY2(crashed.finished, qPrintable(sandbox.describe(crashed)));
    // The "failing" entry under this process id shows that the probe reached its staged failure.
    // Without it, a crash from some other cause could pass for the expected one.
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(dying), crashed.pid)
                .contains(QStringLiteral("failing")));
    QVERIFY2(crashed.crashed, qPrintable(sandbox.describe(crashed)));

    // That launch's own log says what, where, during which call, and how it got there.
    const QStringList crashLines =
        messagesContaining(sandbox.logLines(), QStringLiteral("[CRASH]"));
    // One crash gives one line, however it was raised. The check also guards first() below,
    // because a failed QCOMPARE returns from the test before an empty list is touched.
    QCOMPARE(crashLines.size(), 1);
    const QString crashLine = crashLines.first();
    // For the "abort in init" row the line begins: [CRASH] SIGABRT (abort) in "<path of
    // libdying.so>", during the init call of "<the same path>". Here the crashing library and the
    // called one are the same; crashOnAPluginsOwnThreadBlamesThatPlugin has them differ. The
    // three-argument arg() fills all places in one pass, so a percent sign in a path or cause is
    // not taken for a placeholder.
    QVERIFY2(
        crashLine.startsWith(QStringLiteral("[CRASH] %1 in \"%2\", during the %3 call of \"%2\"")
                                 .arg(cause, dying, failIn)),
        qPrintable(crashLine));
    QVERIFY2(crashLine.contains(QStringLiteral("Backtrace:\n#0 ")), qPrintable(crashLine));
    // The library may stand in any frame, given as name plus offset. After an abort or a throw the
    // innermost frames belong to the runtime libraries, so frame 0 is not required to be the
    // plugin's.
    QVERIFY2(crashLine.contains(QStringLiteral("libdying.so+0x")), qPrintable(crashLine));

    sandbox.letTheNextLaunchDie(false);
    const LauncherRun next = sandbox.run();
    // The good probe quits the event loop 200 ms after its start, so exit code 0 here means an
    // ordinary end, not a timeout.
    QVERIFY2(next.finished && !next.crashed && next.exitCode == 0,
             qPrintable(sandbox.describe(next)));
    // The journal still holds the calls of the crashed launch, hence the filter by process id. An
    // empty list means that not one call reached the library this time.
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(dying), next.pid).isEmpty());
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(good), next.pid)
                .contains(QStringLiteral("start")));
    const QStringList off =
        messagesContaining(sandbox.logLines(), QStringLiteral("turned down \"%1\"").arg(dying));
    // The log holds the lines of both launches, so a count of one also shows that the crashed
    // launch had not turned the library down itself.
    QCOMPARE(off.size(), 1);
    // For the first row this reads: during its init call (plugin <id>): SIGSEGV (invalid memory
    // access); it stays off. The cause has to survive from the dead process to this one, word for
    // word.
    QVERIFY2(off.first().contains(QStringLiteral("during its %1 call (plugin %2): %3; it stays off")
                                      .arg(failIn, id, cause)),
             qPrintable(off.first()));
}

void PluginCrashBlameTest::crashOnAPluginsOwnThreadBlamesThatPlugin()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // Initialised first, it starts a thread that crashes while the other is
    // in a long init.
    const QString crashing = sandbox.addProbe({{"id", PluginIds::freeSlot4},
                                               {"initOrder", 1},
                                               {"failOnThreadAfterMs", 300},
                                               {"failBy", "segv"}},
                                              QStringLiteral("libcrashing.so"));
    // The init of 60,000 ms far outlasts the 300 ms after which the other probe's thread crashes,
    // so the main thread is inside this library's init when the crash comes.
    const QString busy = sandbox.addProbe({{"id", PluginIds::freeSlot2},
                                           {"initOrder", 2},
                                           {"initSleepMs", 60000},
                                           {"exitAfterStartMs", 0}},
                                          QStringLiteral("libbusy.so"));

    sandbox.letTheNextLaunchDie(true);
    const LauncherRun crashed = sandbox.run();
    QVERIFY2(crashed.finished && crashed.crashed, qPrintable(sandbox.describe(crashed)));
    const QStringList crashLines =
        messagesContaining(sandbox.logLines(), QStringLiteral("[CRASH]"));
    QCOMPARE(crashLines.size(), 1);
    // Two libraries appear in one line: the one whose code crashed after "in", and the one being
    // called after "during". A launcher that blamed the call under way would put the busy library
    // in both places.
    QVERIFY2(crashLines.first().startsWith(
                 QStringLiteral("[CRASH] SIGSEGV (invalid memory access) in \"%1\", during the init"
                                " call of \"%2\"")
                     .arg(crashing, busy)),
             qPrintable(crashLines.first()));

    sandbox.letTheNextLaunchDie(false);
    // The busy plugin's next init is quick.
    QFile config(busy + QStringLiteral(".json"));
    // Only the configuration beside the library is rewritten. The new object leaves out
    // initSleepMs, and without that the second launch would sit in init for a minute.
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(
        QJsonDocument(QJsonObject{{"id", PluginIds::freeSlot2}, {"exitAfterStartMs", 0}}).toJson());
    // Closing flushes the text to disk before the launcher, a separate process, reads it.
    config.close();
    const LauncherRun next = sandbox.run();
    QVERIFY2(next.finished && next.exitCode == 0, qPrintable(sandbox.describe(next)));
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(crashing), next.pid).isEmpty());
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(busy), next.pid)
                .contains(QStringLiteral("start")));
    const QStringList off =
        messagesContaining(sandbox.logLines(), QStringLiteral("turned down \"%1\"").arg(crashing));
    QCOMPARE(off.size(), 1);
    // The crash did not come from a call the launcher made, so the warning names no call and says
    // that the library's own code ended the launch.
    QVERIFY2(off.first().contains(
                 QStringLiteral("ended in its own code (not in a call from the launcher)")),
             qPrintable(off.first()));
    // The busy library was in its init at the moment of the crash, yet that alone must not count
    // against it.
    QVERIFY(messagesContaining(sandbox.logLines(), QStringLiteral("turned down \"%1\"").arg(busy))
                .isEmpty());
}

void PluginCrashBlameTest::crashIsChargedByEvidence_data()
{
    // The crashing probe's configuration; initialised first, beside another
    // probe whose init lasts a minute (the call the launcher is in).
    QTest::addColumn<QJsonObject>("crasher");
    // Before the next start: "" or "replace" (a fixed build of the crasher).
    QTest::addColumn<QString>("meanwhile");
    // The library the next start keeps off: "crasher" or "" (none).
    QTest::addColumn<QString>("keptOff");

    // A very long text must not spoil the record of the crash: the plugin still has to be
    // identified at the next start.
    QTest::newRow("an exception with a text of 6,000 characters")
        << QJsonObject{{"failIn", "init"}, {"failBy", "throw"}, {"failText", QString(6000, 'x')}}
        << "" << "crasher";
    // In Latin-1 the two accented letters are single bytes that are not valid UTF-8 here, and the
    // quote, line break and backslash need escaping in quoted text. None of this may make the
    // record unreadable.
    QTest::newRow("an exception whose text is no UTF-8")
        << QJsonObject{{"failIn", "init"},
                       {"failBy", "throw"},
                       {"failText", QStringLiteral("J\u00f6rg \"caf\u00e9\"\n\\")},
                       {"failTextLatin1", true}}
        << "" << "crasher";
    // This row and the next have the same crash and differ only in the library file. A replaced
    // file clears the charge, an unchanged one keeps it.
    QTest::newRow("its own thread, replaced by a fixed build before the next start")
        << QJsonObject{{"failOnThreadAfterMs", 200}, {"failBy", "segv"}} << "replace" << "";
    QTest::newRow("its own thread, unchanged")
        << QJsonObject{{"failOnThreadAfterMs", 200}, {"failBy", "segv"}} << "" << "crasher";
    // Neither probe may be kept off. The faulting code is no plugin's, and although the main
    // thread is in the busy init, it is not the thread that crashed.
    QTest::newRow("a thread running none of any plugin's code, while another is in init")
        << QJsonObject{{"failOnThreadAfterMs", 200}, {"failBy", "foreign"}} << "" << "";
    // A signal handler cannot run on the stack that has just overflowed, and an alternate signal
    // stack is set for each thread separately; hence the signalStack setting, which no other row
    // has.
    QTest::newRow("its own thread overflows its stack")
        << QJsonObject{{"failOnThreadAfterMs", 200}, {"failBy", "overflow"}, {"signalStack", true}}
        << "" << "crasher";
    // Crash handling that waits for the loader's lock would never get it, and the launch would
    // hang instead of ending. The test would then fail on crashed.finished.
    QTest::newRow("while another thread holds the dynamic loader's lock")
        << QJsonObject{{"holdLoaderLock", ProbeFixture::loaderLockHolderPath()},
                       {"failIn", "init"},
                       {"failBy", "segv"}}
        << "" << "crasher";
    // The row gives only the manner of the failure. Its trigger is a path inside the sandbox,
    // which does not exist yet when the rows are built, so the test adds it.
    QTest::newRow("while the log is a FIFO") << QJsonObject{{"failBy", "segv"}} << "fifo"
                                             << "crasher";
}

// A crash is charged to a plugin only by evidence: the faulting code, a
// frame of the crashing thread, or the crashing main thread being in its
// call; and whatever the crash, the record reads and the launch ends.
void PluginCrashBlameTest::crashIsChargedByEvidence()
{
    QFETCH(QJsonObject, crasher);
    QFETCH(QString, meanwhile);
    QFETCH(QString, keptOff);

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // The thread crashes once this file exists, not after a set time, so the test can first swap
    // the log and then release the crash.
    const QString trigger = sandbox.root() + QStringLiteral("/crash-now");
    if (meanwhile == QLatin1String("fifo"))
        crasher.insert("failOnThreadWhenFileExists", trigger);
    // The ids and the order are set here for every row: the crasher is initialised first and its
    // thread is running by the time the main thread enters the busy init.
    crasher.insert("id", PluginIds::freeSlot4);
    crasher.insert("initOrder", 1);
    const QString crashing = sandbox.addProbe(crasher, QStringLiteral("libcrashing.so"));
    const QString busy = sandbox.addProbe(
        {{"id", PluginIds::freeSlot2}, {"initOrder", 2}, {"initSleepMs", 60000}},
        QStringLiteral("libbusy.so"));

    sandbox.letTheNextLaunchDie(true);
    // The launch is started and awaited in two steps, because the FIFO row has to act while the
    // launcher is still running.
    QProcess *launcher = sandbox.start();
    if (meanwhile == QLatin1String("fifo")) {
        // The launcher is in the busy init; its log becomes a FIFO nobody reads.
        QVERIFY(sandbox.waitForJournalCall(busy, QStringLiteral("init")));
        const QByteArray log = QFile::encodeName(sandbox.logFilePath());
        // The rename frees the path, as mkfifo fails on an existing name. A descriptor the
        // launcher already holds goes on pointing at the renamed file; only opening the log anew
        // by its path meets the FIFO, where a plain open for writing blocks until someone reads.
        QVERIFY(QFile::rename(sandbox.logFilePath(), sandbox.logFilePath() + QStringLiteral(".before")));
        QCOMPARE(mkfifo(log.constData(), 0600), 0);
        QFile(trigger).open(QIODevice::WriteOnly);
    }
    // Crash handling that got stuck on the FIFO or on the loader's lock shows up here, as a launch
    // that did not finish.
    const LauncherRun crashed = sandbox.waitForExit(launcher);
    QVERIFY2(crashed.finished && crashed.crashed, qPrintable(sandbox.describe(crashed)));
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(crashing), crashed.pid)
                .contains(QStringLiteral("failing")));
    // The FIFO has to go before the next start, so that the launcher can write an ordinary log at
    // this path and logLines() can read it.
    if (meanwhile == QLatin1String("fifo"))
        QVERIFY(QFile::remove(sandbox.logFilePath()));

    sandbox.letTheNextLaunchDie(false);
    // Mended: the next start runs both quickly, should they load.
    QFile crasherConfig(crashing + QStringLiteral(".json"));
    // The new configuration holds no failure setting. A crasher that is loaded again therefore
    // runs cleanly, and whether it runs depends only on the launcher's decision.
    QVERIFY(crasherConfig.open(QIODevice::WriteOnly | QIODevice::Truncate));
    crasherConfig.write(QJsonDocument(QJsonObject{{"id", PluginIds::freeSlot4}}).toJson());
    crasherConfig.close();
    QFile busyConfig(busy + QStringLiteral(".json"));
    QVERIFY(busyConfig.open(QIODevice::WriteOnly | QIODevice::Truncate));
    busyConfig.write(
        QJsonDocument(QJsonObject{{"id", PluginIds::freeSlot2}, {"exitAfterStartMs", 0}}).toJson());
    busyConfig.close();
    if (meanwhile == QLatin1String("replace")) {
        // QFile::copy refuses to overwrite, so the old library is removed first.
        QVERIFY(QFile::remove(crashing));
        QVERIFY(QFile::copy(ProbeFixture::builtLibraryPath(), crashing));
        QFile library(crashing);
        QVERIFY(library.open(QIODevice::ReadWrite));
        // The copy may match the old file in size and, on a coarse clock, in time. Setting the
        // time 60 seconds ahead makes the two differ for certain.
        QVERIFY(library.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                    QFileDevice::FileModificationTime));
    }

    const LauncherRun next = sandbox.run();
    QVERIFY2(next.finished && !next.crashed && next.exitCode == 0, qPrintable(sandbox.describe(next)));
    const bool crasherRan = !ProbeFixture::callsOfProcess(sandbox.journal(crashing), next.pid).isEmpty();
    // With keptOff "crasher" the probe must have no calls in this launch; with "" it must have
    // some. So a crash charged without evidence fails the test just as a missed one does.
    QCOMPARE(crasherRan, keptOff.isEmpty());
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(busy), next.pid)
                .contains(QStringLiteral("start")));
    QVERIFY(messagesContaining(sandbox.logLines(), QStringLiteral("turned down \"%1\"").arg(busy))
                .isEmpty());
}

void PluginCrashBlameTest::sampleWindowTellsAndTryAgainBringsItBack()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(sandbox.addSamplePlugin(QStringLiteral("libmainwindow.so")));
    const QString dying =
        sandbox.addProbe({{"id", PluginIds::freeSlot4}, {"failIn", "init"}, {"failBy", "segv"}},
                         QStringLiteral("libdying.so"));
    // The sample window does not end the launcher here; this probe does, 500 ms after its start,
    // which leaves the window time to log its notice.
    const QString quitter = sandbox.addProbe(
        {{"id", PluginIds::freeSlot2}, {"exitAfterStartMs", 500}}, QStringLiteral("libquitter.so"));
    QVERIFY(!quitter.isEmpty());
    sandbox.letTheNextLaunchDie(true);
    QVERIFY(sandbox.run().crashed);
    sandbox.letTheNextLaunchDie(false);

    const LauncherRun told = sandbox.run();
    QVERIFY2(told.finished && told.exitCode == 0, qPrintable(sandbox.describe(told)));
    const QStringList notices =
        messagesContaining(sandbox.logLines(), QStringLiteral("[WINDOW] kept off:"));
    // The log covers the crashed launch too, so the one notice comes from the start after it.
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().contains(QStringLiteral("libdying.so")) &&
                 notices.first().contains(QStringLiteral("init")) &&
                 notices.first().contains(QStringLiteral("SIGSEGV")),
             qPrintable(notices.first()));

    // What the window's "Try it again" does, here from outside.
    const QByteArray ownDataHome = qgetenv("XDG_DATA_HOME");
    // KeptOffPlugins runs in the test's own process here, so the variable is pointed at the
    // sandbox's data for this one call; otherwise it would look in the data folder of whoever runs
    // the test.
    qputenv("XDG_DATA_HOME", QFile::encodeName(sandbox.dataHome()));
    const bool cleared = KeptOffPlugins::tryAgain(dying);
    // The old value is put back before the result is checked, because a failing QVERIFY leaves the
    // function at once and later tests would inherit the sandbox's folder.
    qputenv("XDG_DATA_HOME", ownDataHome);
    QVERIFY(cleared);

    QFile config(dying + QStringLiteral(".json"));
    // The probe is mended so that the retry does not crash again. Its library file stays as it
    // was, so only tryAgain can account for its return.
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(QJsonDocument(QJsonObject{{"id", PluginIds::freeSlot4}}).toJson());
    config.close();
    const LauncherRun back = sandbox.run();
    QVERIFY2(back.finished && back.exitCode == 0, qPrintable(sandbox.describe(back)));
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(dying), back.pid)
                .contains(QStringLiteral("start")));
}

void PluginCrashBlameTest::dataFolderThatCannotBeWrittenIsSaid()
{
    // Root is needed to mount, and the mount is needed because root may write whatever the
    // permission bits say; a read-only mount refuses root as well.
    if (geteuid() != 0)
        QSKIP("a read-only mount needs root");
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    sandbox.addProbe({{"id", PluginIds::freeSlot2}, {"exitAfterStartMs", 0}});
    // This launch creates the data folder that is mounted below, and shows that the setup runs
    // cleanly while the folder can be written.
    const LauncherRun first = sandbox.run();
    QVERIFY2(first.finished && first.exitCode == 0, qPrintable(sandbox.describe(first)));

    // The launcher's data folder, the log's included, on a read-only mount.
    const QString folder = sandbox.dataHome() + QStringLiteral("/orvane");
    // Binding the folder onto itself makes it a mount of its own, which can then turn read-only
    // without touching the file system around it. That takes the second command, a remount.
    QCOMPARE(QProcess::execute(QStringLiteral("mount"), {"--bind", folder, folder}), 0);
    QCOMPARE(QProcess::execute(QStringLiteral("mount"), {"-o", "remount,ro,bind", folder}), 0);
    const LauncherRun run = sandbox.run();
    // The mount is undone before the run is judged, so a failed check does not leave a read-only
    // folder behind in the sandbox.
    QCOMPARE(QProcess::execute(QStringLiteral("umount"), {folder}), 0);

    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    // The log lies in the same read-only folder, so the warning is looked for on standard error.
    QFile errors(run.stderrPath);
    QVERIFY(errors.open(QIODevice::ReadOnly));
    const QString said = QString::fromUtf8(errors.readAll());
    QVERIFY2(said.contains(QStringLiteral("a plugin that ends this launch is not kept off at the"
                                          " next start")),
             qPrintable(said));
}

QTEST_GUILESS_MAIN(PluginCrashBlameTest)
#include "tst_plugin_crash_blame.moc"
