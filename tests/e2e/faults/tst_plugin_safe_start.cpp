// A plugin that ends the launcher inside one of its calls (a crash, an
// abort, an uncaught exception, exit) must not end every later start too:
// the next launch keeps it off, says so, and runs the other plugins, until
// the plugin's library file changes. (A kill or a hang that was ended is
// held against it only at two starts in a row: tst_startup_interrupted.)

#include "LauncherLog.h"
#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

namespace {

// The calls a probe records in a launch that starts and ends in order. Comparing with the full
// list catches a call that is missing, repeated or out of place.
const QStringList wholeLife{"fillInfo", "setup",    "init",   "afterInit",
                            "start",    "shutdown", "lookup", "destroyed"};

// Picks the warnings about plugins kept off for an earlier crash, leaving out other reasons for
// turning a library down. The log runs on from launch to launch, so the result counts all starts
// in the sandbox so far.
QStringList keptOffWarnings(const QList<LogLine> &log)
{
    QStringList warnings;
    for (const LogLine &line : log) {
        if (line.level == QLatin1String("warning") &&
            line.message.contains(QLatin1String("it stays off until the library file")))
            warnings << line.message;
    }
    return warnings;
}

} // namespace

// Both tests begin with installProbes and a launch that dies in the dying probe. The first then
// varies how and where the launch ends and reads the next start's warning closely; the second
// holds the failure fixed and follows the same library over several starts, until its file
// changes.
class PluginSafeStartTest : public QObject
{
    Q_OBJECT

private slots:
    void pluginThatEndedALaunchIsKeptOffNextTime_data();
    void pluginThatEndedALaunchIsKeptOffNextTime();
    void keptOffAtEveryStartUntilTheLibraryChanges();

private:
    // The dying probe and a good one beside it, which ends the event loop.
    void installProbes(LauncherSandbox &sandbox, const QJsonObject &dying);
    // Library paths, set anew by each installProbes call. They lead to the probe's journal and,
    // with ".json" added, to its configuration. Qt Test runs all rows on one object, so the values
    // of the previous row stay until then.
    QString m_dying;
    QString m_good;
};

void PluginSafeStartTest::installProbes(LauncherSandbox &sandbox, const QJsonObject &dying)
{
    // The copy is needed to add the id, which insert() also puts in place of any id the caller
    // gave. The warning checks below rely on its being freeSlot4.
    QJsonObject config = dying;
    config.insert(QStringLiteral("id"), PluginIds::freeSlot4);
    m_dying = sandbox.addProbe(config, QStringLiteral("libdying.so"));
    m_good = sandbox.addProbe(
        {{QStringLiteral("id"), PluginIds::freeSlot2}, {QStringLiteral("exitAfterStartMs"), 200}},
        QStringLiteral("libgood.so"));
    QVERIFY(!m_dying.isEmpty() && !m_good.isEmpty());
}

void PluginSafeStartTest::pluginThatEndedALaunchIsKeptOffNextTime_data()
{
    QTest::addColumn<QString>("failIn");
    QTest::addColumn<QString>("failBy");
    // It differs from failIn in one row only: a probe that fails in "construct" is noted under
    // "load".
    QTest::addColumn<QString>("noted"); // the call the warning names
    // How the first launch ends: "crash" (a signal) or "exit 7".
    QTest::addColumn<QString>("end");

    QTest::newRow("SIGSEGV while the loader makes it") << "construct"
                                                       << "segv"
                                                       << "load"
                                                       << "crash";
    QTest::newRow("SIGSEGV in setup") << "setup"
                                      << "segv"
                                      << "setup"
                                      << "crash";
    QTest::newRow("abort in init") << "init"
                                   << "abort"
                                   << "init"
                                   << "crash";
    QTest::newRow("exception from init") << "init"
                                         << "throw"
                                         << "init"
                                         << "crash";
    QTest::newRow("exception from start") << "start"
                                          << "throw"
                                          << "start"
                                          << "crash";
    // The launch gets this far because the good probe ends the event loop 200 ms after its start,
    // which leads on to the shutdown calls.
    QTest::newRow("SIGSEGV in shutdown") << "shutdown"
                                         << "segv"
                                         << "shutdown"
                                         << "crash";
    // An exit raises no signal, so the launch looks like an ordinary end with code 7. The plugin
    // must be held to account all the same, because its call had not returned.
    QTest::newRow("exit in setup") << "setup"
                                   << "exit"
                                   << "setup"
                                   << "exit 7";
}

void PluginSafeStartTest::pluginThatEndedALaunchIsKeptOffNextTime()
{
    QFETCH(QString, failIn);
    QFETCH(QString, failBy);
    QFETCH(QString, noted);
    QFETCH(QString, end);

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // The exit code goes into every row's configuration but matters only where failBy is "exit".
    installProbes(sandbox, {{QStringLiteral("failIn"), failIn},
                            {QStringLiteral("failBy"), failBy},
                            {QStringLiteral("failExitCode"), 7}});

    // The first launch dies in the call.
    sandbox.letTheNextLaunchDie(true);
    const LauncherRun first = sandbox.run();
    QVERIFY2(first.finished, qPrintable(sandbox.describe(first)));
    if (end == QLatin1String("crash"))
        QVERIFY2(first.crashed, qPrintable(sandbox.describe(first)));
    else
        QCOMPARE(first.exitCode, 7);
    const QStringList dyingCalls =
        ProbeFixture::callsOfProcess(sandbox.journal(m_dying), first.pid);
    // The entry shows that the probe reached its staged failure, so the launch did not end for
    // some other reason.
    QVERIFY2(dyingCalls.contains(QStringLiteral("failing")), qPrintable(dyingCalls.join(' ')));

    // The next launch keeps it off, says why, and runs the good plugin.
    sandbox.letTheNextLaunchDie(false);
    const LauncherRun second = sandbox.run();
    QVERIFY2(second.finished && !second.crashed, qPrintable(sandbox.describe(second)));
    QCOMPARE(second.exitCode, 0);
    // The journals hold both launches, so the calls are picked by the second process id: none for
    // the dying probe, the full life for the good one.
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(m_dying), second.pid).isEmpty());
    QCOMPARE(ProbeFixture::callsOfProcess(sandbox.journal(m_good), second.pid), wholeLife);

    const QStringList warnings = keptOffWarnings(sandbox.logLines());
    QCOMPARE(warnings.size(), 1);
    // A library that crashes while being loaded has not yet given its id, so the warning can name
    // only the file. For "load" the text reads "ended during its load call: ", for "init" it reads
    // "ended during its init call (plugin <id>): ".
    const QString plugin = noted == QLatin1String("load")
                               ? QString()
                               : QStringLiteral(" (plugin %1)").arg(PluginIds::freeSlot4);
    // The warning is checked in three pieces, its start, middle and end. What stands between them,
    // after "the launch of" and after the call, is left open.
    QVERIFY2(warnings.first().startsWith(
                 QStringLiteral("turned down \"%1\": the launch of ").arg(m_dying)),
             qPrintable(warnings.first()));
    QVERIFY2(warnings.first().contains(
                 QStringLiteral(" ended during its %1 call%2: ").arg(noted, plugin)),
             qPrintable(warnings.first()));
    QVERIFY2(
        warnings.first().endsWith(QStringLiteral("; it stays off until the library file changes")),
        qPrintable(warnings.first()));
}

void PluginSafeStartTest::keptOffAtEveryStartUntilTheLibraryChanges()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    installProbes(sandbox, {{QStringLiteral("failIn"), QStringLiteral("init")},
                            {QStringLiteral("failBy"), QStringLiteral("segv")}});
    sandbox.letTheNextLaunchDie(true);
    const LauncherRun crashed = sandbox.run();
    // Without a crash here nothing would be kept off, and the starts below would test nothing.
    QVERIFY2(crashed.crashed, qPrintable(sandbox.describe(crashed)));
    sandbox.letTheNextLaunchDie(false);

    // Mended, but the library is the same file: still off, start after start.
    QFile config(m_dying + QStringLiteral(".json"));
    // The configuration is a separate file beside the library, so changing it must not count as a
    // change of the plugin.
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(QJsonDocument(QJsonObject{{QStringLiteral("id"), PluginIds::freeSlot4}}).toJson());
    config.close();
    // Two starts, because being kept off once must not use up the record: the second has to find
    // it just as the first did.
    for (int start = 0; start < 2; ++start) {
        const LauncherRun run = sandbox.run();
        QVERIFY2(run.finished && !run.crashed, qPrintable(sandbox.describe(run)));
        QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(m_dying), run.pid).isEmpty());
    }
    // One warning from each of the two starts; the log keeps both.
    QCOMPARE(keptOffWarnings(sandbox.logLines()).size(), 2);

    // A new library file (here only a new modification time) is tried again.
    QFile library(m_dying);
    // setFileTime works only on an open file. Nothing is written, so the content stays the same
    // and the time alone changes.
    QVERIFY(library.open(QIODevice::ReadWrite));
    // The new time lies 60 seconds in the past, before the library was installed. So a different
    // time is enough to try the plugin again; it need not be a later one.
    QVERIFY(library.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                QFileDevice::FileModificationTime));
    library.close();
    const LauncherRun retried = sandbox.run();
    QVERIFY2(retried.finished && !retried.crashed, qPrintable(sandbox.describe(retried)));
    // The mended probe now goes through its full life, which also shows that its failure settings
    // are gone.
    QCOMPARE(ProbeFixture::callsOfProcess(sandbox.journal(m_dying), retried.pid), wholeLife);
    // The count stays at two, so the retry added no warning of its own.
    QCOMPARE(keptOffWarnings(sandbox.logLines()).size(), 2);
    // With no plugin left to keep off, the record file is removed, not left behind.
    QVERIFY(!QFile::exists(sandbox.dataHome() + QStringLiteral("/orvane/plugins-kept-off.json")));
}

QTEST_GUILESS_MAIN(PluginSafeStartTest)
#include "tst_plugin_safe_start.moc"
