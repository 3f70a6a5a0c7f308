// The real launcher with the sample plugins and a collector on a local
// socket: closing the window ends the launcher promptly whatever the
// collector does, and the spool keeps exactly what the collector did not
// accept. A launcher killed without a close is recorded as crashed by the
// next start, also when another launcher of the user runs meanwhile with a
// runtime folder of its own (a desktop and an SSH session share one home).
#include "FakeCollector.h"
#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "SampleLauncherOnDisplay.h"
#include "TestFiles.h"
#include "VirtualDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Stops the process the moment a file in `folder` named `name` is first
// written, closer to that write than any polling could get.
bool stopAtFirstWrite(const QString &folder, const QString &name, qint64 pid)
{
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_MODIFY) < 0)
        return false;
    bool stopped = false;
    alignas(inotify_event) char buffer[4096];
    pollfd ready{watch, POLLIN, 0};
    while (!stopped && poll(&ready, 1, LauncherSandbox::DefaultTimeoutMs) == 1) {
        const ssize_t length = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0 && QFile::decodeName(event->name) == name) {
                ::kill(pid_t(pid), SIGSTOP);
                stopped = true;
            }
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    return stopped;
}

} // namespace

class StatisticsAtCloseTest : public QObject
{
    Q_OBJECT

private slots:
    void closeKeepsWhatTheCollectorDidNotTake_data();
    void closeKeepsWhatTheCollectorDidNotTake();
    void killedLauncherIsRecordedAsCrashedOnce();
    void launcherKilledRightAfterItsStartRecordIsRecordedAsCrashed();
    void primariesOfTwoSessionsJudgeOnlyEndedOnes();
};

namespace {

// The sessions of the records with this name, in spool order.
QStringList sessionsNamed(const QList<QJsonObject> &records, const QString &name)
{
    QStringList sessions;
    for (const QJsonObject &record : records) {
        if (record.value(QStringLiteral("name")).toString() == name)
            sessions.append(record.value(QStringLiteral("session")).toString());
    }
    return sessions;
}

// The statistics plugin beside a main-window probe: the first launcher runs
// until it is ended, the later ones end at once.
bool addStatisticsAndAWindowThatRunsOnce(LauncherSandbox &sandbox)
{
    return sandbox.addSamplePlugin(QStringLiteral("libstatistics.so")) &&
           !sandbox
                .addProbe({{QStringLiteral("id"), PluginIds::mainWindow},
                           {QStringLiteral("laterRuns"),
                            QJsonObject{{QStringLiteral("exitAfterStartMs"), 0}}}})
                .isEmpty();
}

} // namespace

void StatisticsAtCloseTest::closeKeepsWhatTheCollectorDidNotTake_data()
{
    QTest::addColumn<QString>("collectorDoes");
    QTest::addColumn<QStringList>("leftInSpool");

    const QStringList both = {QStringLiteral("Launcher_Start_Success"),
                              QStringLiteral("Launcher_Closed")};
    QTest::newRow("accepts") << "accept" << QStringList();
    QTest::newRow("refuses") << "refuse" << both;
    QTest::newRow("never answers") << "hang" << both;
    QTest::newRow("is not there") << "vanish" << both;
}

void StatisticsAtCloseTest::closeKeepsWhatTheCollectorDidNotTake()
{
    QFETCH(QString, collectorDoes);
    QFETCH(QStringList, leftInSpool);

    if (!VirtualDisplay::isAvailable())
        QSKIP("Xvfb is not installed");
    VirtualDisplay display;
    QVERIFY(display.start());

    FakeCollector collector;
    QVERIFY(collector.listen());
    const QString url = collector.url().toString();
    if (collectorDoes == QLatin1String("refuse"))
        collector.setBehaviour(FakeCollector::Behaviour::Answer, 500);
    else if (collectorDoes == QLatin1String("hang"))
        collector.setBehaviour(FakeCollector::Behaviour::Hang);

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(prepareSampleLauncherOnDisplay(sandbox, display));
    QVERIFY(sandbox.writeConfig({{QStringLiteral("CollectorUrl"), url}}));
    if (collectorDoes == QLatin1String("vanish"))
        collector.stopListening();

    QProcess *launcher = sandbox.start();
    uint32_t window = waitForLauncherWindow(display);
    if (!window)
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    if (collectorDoes != QLatin1String("vanish"))
        QVERIFY(LauncherSandbox::waitFor([&] { return !collector.bodies().isEmpty(); }));

    QElapsedTimer closing;
    closing.start();
    QVERIFY(display.requestClose(window));
    // The collector keeps answering (or not) while the launcher closes.
    QVERIFY(LauncherSandbox::waitFor([&] { return launcher->state() == QProcess::NotRunning; }));
    const LauncherRun run = sandbox.waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    // The host waits about two seconds for the close report at most; far
    // below the collector's own request timeout.
    QVERIFY2(closing.elapsed() < 10000, qPrintable(QString::number(closing.elapsed())));

    int broken = -1;
    const QList<QJsonObject> spool = readJsonLines(
        sandbox.dataHome() + QStringLiteral("/orvane/statistics/spool.jsonl"), &broken);
    QCOMPARE(broken, 0);
    QCOMPARE(recordNames(spool), leftInSpool);
}

void StatisticsAtCloseTest::killedLauncherIsRecordedAsCrashedOnce()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(addStatisticsAndAWindowThatRunsOnce(sandbox));
    const QString spool = sandbox.dataHome() + QStringLiteral("/orvane/statistics/spool.jsonl");

    QProcess *killed = sandbox.start();
    QVERIFY(LauncherSandbox::waitFor([&] { return !readJsonLines(spool).isEmpty(); }));
    QVERIFY(sandbox.kill(killed).crashed);
    for (int run = 0; run < 2; ++run) {
        const LauncherRun next = sandbox.run();
        QVERIFY2(next.finished && next.exitCode == 0, qPrintable(sandbox.describe(next)));
    }

    int broken = -1;
    const QList<QJsonObject> records = readJsonLines(spool, &broken);
    QCOMPARE(broken, 0);
    QCOMPARE(recordNames(records),
             QStringList({"Launcher_Start_Success", "Launcher_Crashed", "Launcher_Start_Success",
                          "Launcher_Closed", "Launcher_Start_Success", "Launcher_Closed"}));
    // The crash is recorded for the killed session, not the one that found it.
    QCOMPARE(records.at(1).value("session"), records.at(0).value("session"));
    QVERIFY(records.at(2).value("session") != records.at(0).value("session"));
}

// The session counts as open before its start is recorded: a launcher that
// dies at any point after that record has its crash recorded.
void StatisticsAtCloseTest::launcherKilledRightAfterItsStartRecordIsRecordedAsCrashed()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(addStatisticsAndAWindowThatRunsOnce(sandbox));
    const QString folder = sandbox.dataHome() + QStringLiteral("/orvane/statistics");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner));

    QProcess *killed = sandbox.start();
    QVERIFY(stopAtFirstWrite(folder, QStringLiteral("spool.jsonl"), killed->processId()));
    QVERIFY(sandbox.kill(killed).crashed);
    const LauncherRun next = sandbox.run();
    QVERIFY2(next.finished && next.exitCode == 0, qPrintable(sandbox.describe(next)));

    const QList<QJsonObject> records = readJsonLines(folder + QStringLiteral("/spool.jsonl"));
    QCOMPARE(recordNames(records), QStringList({"Launcher_Start_Success", "Launcher_Crashed",
                                                "Launcher_Start_Success", "Launcher_Closed"}));
}

void StatisticsAtCloseTest::primariesOfTwoSessionsJudgeOnlyEndedOnes()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(sandbox.addSamplePlugin(QStringLiteral("libstatistics.so")));
    sandbox.addProbe({{QStringLiteral("id"), PluginIds::mainWindow}});
    const QString spool = sandbox.dataHome() + QStringLiteral("/orvane/statistics/spool.jsonl");
    // Home, data and configuration shared; each session has its own runtime
    // folder, so each launcher is a primary of its own.
    const QString desktopRuntime = sandbox.runtimeDirectory();
    const QString sshRuntime = sandbox.root() + QStringLiteral("/ssh-runtime");
    QVERIFY(QDir().mkpath(sshRuntime));
    QVERIFY(
        QFile::setPermissions(sshRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const auto startIn = [&](const QString &runtime, int startsBefore) -> QProcess * {
        sandbox.setEnvironmentVariable(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        QProcess *launcher = sandbox.start();
        const bool started = LauncherSandbox::waitFor([&] {
            return sessionsNamed(readJsonLines(spool), QStringLiteral("Launcher_Start_Success"))
                           .size() > startsBefore &&
                   LauncherSandbox::catchesSignal(launcher->processId(), SIGTERM);
        });
        return started ? launcher : nullptr;
    };
    const auto end = [&](QProcess *launcher) {
        ::kill(pid_t(launcher->processId()), SIGTERM);
        return sandbox.waitForExit(launcher);
    };

    QProcess *desktop = startIn(desktopRuntime, 0);
    QVERIFY(desktop);
    QProcess *ssh = startIn(sshRuntime, 1);
    QVERIFY(ssh);
    QVERIFY(sandbox.kill(ssh).crashed);
    // The SSH session's next launcher finds the killed one's mark and the
    // desktop one's, which still runs.
    QProcess *sshAgain = startIn(sshRuntime, 2);
    QVERIFY(sshAgain);
    for (QProcess *launcher : {desktop, sshAgain}) {
        const LauncherRun run = end(launcher);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    }
    // Nothing is left to be judged: the next start records no crash.
    QProcess *later = startIn(desktopRuntime, 3);
    QVERIFY(later);
    const LauncherRun laterRun = end(later);
    QVERIFY2(laterRun.finished && laterRun.exitCode == 0, qPrintable(sandbox.describe(laterRun)));

    int broken = -1;
    const QList<QJsonObject> records = readJsonLines(spool, &broken);
    QCOMPARE(broken, 0);
    const QStringList started = sessionsNamed(records, QStringLiteral("Launcher_Start_Success"));
    QCOMPARE(started.size(), 4);
    QCOMPARE(sessionsNamed(records, QStringLiteral("Launcher_Crashed")),
             QStringList{started.at(1)});
    QCOMPARE(sessionsNamed(records, QStringLiteral("Launcher_Closed")),
             QStringList({started.at(0), started.at(2), started.at(3)}));
}

QTEST_GUILESS_MAIN(StatisticsAtCloseTest)
#include "tst_statistics_at_close.moc"
