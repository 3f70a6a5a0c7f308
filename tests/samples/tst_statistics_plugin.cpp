// The statistics plugin, loaded from its library as the host loads it,
// writing a real spool and talking to a collector on a local socket.
#include "FakeCollector.h"
#include "TestDirs.h"
#include "TestFiles.h"

#include <IBuriedpoint.h>
#include <IPlugin.h>
#include <SharedDefinitions.h>
#include <olauncher/OLauncher.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPluginLoader>
#include <QtTest>

#include <memory>

// Each test runs between init() and cleanup() on directories of its own and drives the plugin
// through its two interfaces. startPlugin() gets the object from the library, sendEvent() and
// sendReport() hand back tickets, and finished() polls them. The outcome is then read from outside
// the plugin: from the spool file and from the request bodies the collector gathered.
class StatisticsPluginTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void spoolsEventsWithoutCollector();
    void reportWaitsForEarlierEvents();
    void acceptedBatchesLeaveTheSpool();
    void refusedOrUnreachableBatchesStay_data();
    void refusedOrUnreachableBatchesStay();
    void leftoversAreSentNextSession();
    void shutdownDoesNotWaitForCollector();
    void endsALineLeftUnfinished();
    void unknownTicketIsNotFinished();
    void unusableCollectorUrlMeansSpoolOnly_data();
    void unusableCollectorUrlMeansSpoolOnly();

private:
    // A fresh plugin object, set up, initialised and started like the host does.
    void startPlugin(const QString &collector = QString());
    // A second call does nothing, so a test may stop the plugin itself and cleanup() may call this
    // again.
    void stopPlugin();
    ReportTicket sendEvent(int event, const QString &text = QString());
    bool finished(const ReportTicket &ticket);

    std::unique_ptr<TestDirs> m_dirs;
    // One loader serves the whole run. Its instance() makes a new root object once the former one
    // was deleted, so each start gets a fresh plugin out of the same loaded library.
    QPluginLoader m_loader{QStringLiteral(ORVANE_PLUGIN_DIR "/libstatistics.so")};
    // This and m_statistics point into the same object. Both are null before the first start and
    // after stopPlugin().
    IPlugin *m_plugin = nullptr;
    IBuriedpoint *m_statistics = nullptr;
};

void StatisticsPluginTest::init()
{
    m_dirs = std::make_unique<TestDirs>();
    QVERIFY(m_dirs->isValid());
    // The plugin runs inside this process, so the directories have to be in place here before a
    // test starts it.
    m_dirs->applyToThisProcess();
}

void StatisticsPluginTest::cleanup()
{
    // The plugin goes first, while the directories that hold its spool still exist.
    stopPlugin();
    // The value sits in a process-wide singleton and would outlast the test.
    OLauncher::instance()->setAppconfigValue(AppConfig::CollectorUrl, QString());
    m_dirs.reset();
}

void StatisticsPluginTest::startPlugin(const QString &collector)
{
    // Set before the object is fetched and initialised, so the plugin finds the address in
    // whichever step it reads it.
    OLauncher::instance()->setAppconfigValue(AppConfig::CollectorUrl, collector);
    QObject *instance = m_loader.instance();
    QVERIFY2(instance, qPrintable(m_loader.errorString()));
    // qobject_cast looks an interface up by its identifier, so these casts also check that the
    // plugin declares both; an undeclared one gives null.
    m_plugin = qobject_cast<IPlugin *>(instance);
    m_statistics = qobject_cast<IBuriedpoint *>(instance);
    QVERIFY(m_plugin && m_statistics);
    QCOMPARE(m_plugin->id(), QUuid(QStringLiteral("{d648d6aa-6bfa-42fb-a488-27c34bedd784}")));
    int initOrder = 500;
    QVERIFY(m_plugin->setup(nullptr, &initOrder));
    m_plugin->init();
    m_plugin->afterInit();
    QVERIFY(m_plugin->start());
}

void StatisticsPluginTest::stopPlugin()
{
    if (!m_plugin)
        return;
    // shutdown() comes before the delete, so the plugin ends its work while the object is still
    // whole.
    m_plugin->shutdown();
    // As the host does: the plugin object goes, the library stays loaded.
    delete m_plugin->object();
    m_plugin = nullptr;
    m_statistics = nullptr;
}

// The detail is 0 for each event sent here, so whether a record carries that field depends on the
// kind of event and not on the value.
ReportTicket StatisticsPluginTest::sendEvent(int event, const QString &text)
{
    LauncherEventArgs args;
    args.event = event;
    args.detail = 0;
    args.text = text;
    return m_statistics->sendLauncherEvent(args);
}

bool StatisticsPluginTest::finished(const ReportTicket &ticket)
{
    return m_statistics->isReportFinished(ticket) != 0;
}

void StatisticsPluginTest::spoolsEventsWithoutCollector()
{
    startPlugin();
    const ReportTicket launch = sendEvent(Launcher_Start_Success, QStringLiteral("ovr"));
    const ReportTicket mode = sendEvent(Launcher_LaunchedMode, QStringLiteral("Hybrid"));
    const ReportTicket close = sendEvent(Launcher_Closed);
    QVERIFY(launch.batch != mode.batch && mode.batch != close.batch);

    // Without a collector a ticket is finished once its record is in the spool, which is why the
    // file can be read right after this wait.
    QTRY_VERIFY_WITH_TIMEOUT(finished(launch) && finished(mode) && finished(close), 10000);
    // No count can be -1, so the 0 expected below must have been set by the reader.
    int broken = -1;
    const QList<QJsonObject> records = readJsonLines(m_dirs->spoolFile(), &broken);
    QCOMPARE(broken, 0);
    QCOMPARE(recordNames(records),
             QStringList({"Launcher_Start_Success", "Launcher_LaunchedMode", "Launcher_Closed"}));
    QCOMPARE(records.at(0).value("text").toString(), "ovr");
    // QJsonValue::toString() gives an empty string for a number, so this also holds the batch to
    // being stored as text, where a 64-bit value loses no digits.
    QCOMPARE(records.at(0).value("batch").toString(), QString::number(launch.batch));
    QCOMPARE(records.at(1).value("event").toInt(), int(Launcher_LaunchedMode));
    // The host leaves the second field unset for launch and close.
    QVERIFY(!records.at(0).contains("detail"));
    QVERIFY(!records.at(2).contains("detail"));
    QVERIFY(records.at(1).contains("detail"));
}

void StatisticsPluginTest::reportWaitsForEarlierEvents()
{
    startPlugin();
    QList<ReportTicket> events;
    // The texts "0" to "49" are what tells these 50 like events apart when their order is checked.
    for (int i = 0; i < 50; ++i)
        events.append(sendEvent(Launcher_ModeSwitched, QString::number(i)));
    const ReportTicket report = m_statistics->sendReport();

    QTRY_VERIFY_WITH_TIMEOUT(finished(report), 10000);
    // Once the report is finished every event before it is in the spool, in order.
    for (const ReportTicket &event : events)
        QVERIFY(finished(event));
    int broken = -1;
    const QList<QJsonObject> records = readJsonLines(m_dirs->spoolFile(), &broken);
    QCOMPARE(broken, 0);
    QCOMPARE(records.size(), 50);
    for (int i = 0; i < 50; ++i)
        QCOMPARE(records.at(i).value("text").toString(), QString::number(i));
}

void StatisticsPluginTest::acceptedBatchesLeaveTheSpool()
{
    FakeCollector collector;
    QVERIFY(collector.listen());
    startPlugin(collector.url().toString());

    const ReportTicket close = sendEvent(Launcher_Closed);
    QTRY_VERIFY_WITH_TIMEOUT(finished(close), 10000);
    QCOMPARE(collector.bodies().size(), 1);
    QVERIFY(collector.bodies().first().contains("\"Launcher_Closed\""));
    // Waited for separately, as the ticket may be finished a little before the record is gone from
    // the file.
    QTRY_COMPARE_WITH_TIMEOUT(readJsonLines(m_dirs->spoolFile()).size(), 0, 10000);

    // Nothing left over: the report is finished without another request.
    const ReportTicket report = m_statistics->sendReport();
    QTRY_VERIFY_WITH_TIMEOUT(finished(report), 10000);
    QCOMPARE(collector.bodies().size(), 1);
}

void StatisticsPluginTest::refusedOrUnreachableBatchesStay_data()
{
    QTest::addColumn<int>("status"); // 0: nothing listens
    QTest::newRow("server error") << 500;
    QTest::newRow("bad request") << 400;
    // A redirect is no acceptance either: the record stays just as it does after an error.
    QTest::newRow("redirect") << 302;
    QTest::newRow("nobody listening") << 0;
}

void StatisticsPluginTest::refusedOrUnreachableBatchesStay()
{
    QFETCH(int, status);

    FakeCollector collector;
    QVERIFY(collector.listen());
    collector.setBehaviour(FakeCollector::Behaviour::Answer, status);
    // Listening first and leaving afterwards gives the plugin a well-formed address where nobody
    // answers. The status set above is never sent in this row.
    if (status == 0)
        collector.stopListening();
    startPlugin(collector.url().toString());

    const ReportTicket launch = sendEvent(Launcher_Start_Success, QStringLiteral("other"));
    // With nobody listening there is no body to wait for; the pause below is then the only time
    // the failing connection gets.
    if (status != 0)
        QTRY_COMPARE_WITH_TIMEOUT(collector.bodies().size(), 1, 10000);
    // Give the answer time to arrive; a refused batch is not a finished one.
    QTest::qWait(300);
    QVERIFY(!finished(launch));
    QCOMPARE(recordNames(readJsonLines(m_dirs->spoolFile())),
             QStringList({"Launcher_Start_Success"}));
}

void StatisticsPluginTest::leftoversAreSentNextSession()
{
    FakeCollector collector;
    QVERIFY(collector.listen());
    collector.setBehaviour(FakeCollector::Behaviour::Answer, 503);
    startPlugin(collector.url().toString());
    sendEvent(Launcher_Start_Success, QStringLiteral("ovr"));
    sendEvent(Launcher_Closed);
    // Two events make two requests, each refused with 503. Both must be in before the stop, so
    // that the next session's request is surely the third.
    QTRY_COMPARE_WITH_TIMEOUT(collector.bodies().size(), 2, 10000);
    stopPlugin();
    QCOMPARE(readJsonLines(m_dirs->spoolFile()).size(), 2);

    // The next session sends both leftovers at start, as one batch.
    collector.setBehaviour(FakeCollector::Behaviour::Answer, 204);
    // This is a new plugin object on the same directories, so it can know the two records only
    // from the spool file.
    startPlugin(collector.url().toString());
    QTRY_COMPARE_WITH_TIMEOUT(collector.bodies().size(), 3, 10000);
    const QByteArray resent = collector.bodies().last();
    QVERIFY(resent.contains("\"Launcher_Start_Success\"") &&
            resent.contains("\"Launcher_Closed\""));
    QTRY_COMPARE_WITH_TIMEOUT(readJsonLines(m_dirs->spoolFile()).size(), 0, 10000);
}

void StatisticsPluginTest::shutdownDoesNotWaitForCollector()
{
    FakeCollector collector;
    QVERIFY(collector.listen());
    collector.setBehaviour(FakeCollector::Behaviour::Hang);
    startPlugin(collector.url().toString());

    const ReportTicket close = sendEvent(Launcher_Closed);
    m_statistics->sendReport();
    // The request has to be under way before the stop, or shutdown would have nothing it could
    // wait for.
    QTRY_COMPARE_WITH_TIMEOUT(collector.bodies().size(), 1, 10000);
    QVERIFY(!finished(close));

    QElapsedTimer shutdownTime;
    shutdownTime.start();
    stopPlugin();
    // Far below the collector's own request timeout: shutdown does not wait for it.
    QVERIFY(shutdownTime.elapsed() < 5000);
    QCOMPARE(recordNames(readJsonLines(m_dirs->spoolFile())), QStringList({"Launcher_Closed"}));
}

void StatisticsPluginTest::endsALineLeftUnfinished()
{
    const QString spool = m_dirs->spoolFile();
    QVERIFY(QDir().mkpath(QFileInfo(spool).absolutePath()));
    QFile file(spool);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A record cut off in the middle, with no line end. The plugin must end this line before it
    // appends; otherwise the new record would run on from it and both would be lost as one broken
    // line.
    file.write("{\"batch\":\"1\",\"name\":\"Launcher_Crash");
    file.close();

    startPlugin();
    const ReportTicket launch = sendEvent(Launcher_Start_Success, QStringLiteral("ovr"));
    QTRY_VERIFY_WITH_TIMEOUT(finished(launch), 10000);

    int broken = -1;
    const QList<QJsonObject> records = readJsonLines(spool, &broken);
    // The file now holds two lines: the cut one is the 1 counted as broken, the new one parses.
    QCOMPARE(broken, 1);
    QCOMPARE(recordNames(records), QStringList({"Launcher_Start_Success"}));
}

void StatisticsPluginTest::unknownTicketIsNotFinished()
{
    startPlugin();
    QCOMPARE(m_statistics->isReportFinished(ReportTicket{42, 42}), 0);
}

// The first address has a host-less scheme that is not HTTP, the second the right scheme but an
// empty host, the third no scheme at all.
void StatisticsPluginTest::unusableCollectorUrlMeansSpoolOnly_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("file scheme") << "file:///tmp/collector";
    QTest::newRow("no host") << "http:///collect";
    QTest::newRow("not a URL") << "::::";
}

void StatisticsPluginTest::unusableCollectorUrlMeansSpoolOnly()
{
    QFETCH(QString, url);

    startPlugin(url);
    const ReportTicket launch = sendEvent(Launcher_Start_Success, QStringLiteral("ovr"));
    // This wait is the actual check. Had the plugin taken the address for a collector it cannot
    // reach, the ticket would stay unfinished, as in refusedOrUnreachableBatchesStay().
    QTRY_VERIFY_WITH_TIMEOUT(finished(launch), 10000);
    QCOMPARE(readJsonLines(m_dirs->spoolFile()).size(), 1);
}

// The collector's sockets and the waits need an event loop, but no display.
QTEST_GUILESS_MAIN(StatisticsPluginTest)
#include "tst_statistics_plugin.moc"
