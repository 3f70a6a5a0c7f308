// The real launcher with the sample plugins and a collector on a local
// socket: closing the window ends the launcher promptly whatever the
// collector does, and the spool keeps exactly what the collector did not
// accept.
#include "FakeCollector.h"
#include "LauncherSandbox.h"
#include "SampleLauncherOnDisplay.h"
#include "TestFiles.h"
#include "VirtualDisplay.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

class StatisticsAtCloseTest : public QObject
{
    Q_OBJECT

private slots:
    void closeKeepsWhatTheCollectorDidNotTake_data();
    void closeKeepsWhatTheCollectorDidNotTake();
};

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
    uint32_t window = 0;
    const bool shown = LauncherSandbox::waitFor(
        [&] { return (window = display.viewableWindow(QStringLiteral("Orvane"))) != 0; });
    if (!shown)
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

QTEST_GUILESS_MAIN(StatisticsAtCloseTest)
#include "tst_statistics_at_close.moc"
