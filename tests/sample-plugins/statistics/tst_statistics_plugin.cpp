// The statistics plugin, loaded from its library as the host loads it,
// writing a real spool and talking to a collector on a local socket.
#include "EventRecord.h"
#include "FakeCollector.h"
#include "SpoolReader.h"
#include "TestDirs.h"
#include "TestFiles.h"

#include <GameHistoryTopic.h>
#include <GameSessionTopic.h>
#include <IBuriedpoint.h>
#include <IPlugin.h>
#include <ReportsTopic.h>
#include <SharedDefinitions.h>
#include <olauncher/OEvent.h>
#include <olauncher/OLauncher.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPluginLoader>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

// Drives the plugin only through its host interfaces and the event bus, and judges it from
// outside: by the lines in the spool file, by the request bodies the fake collector received, and
// by whether a ticket counts as finished. init() gives each test its own directories,
// startPlugin() brings the plugin up with a collector URL or none, and cleanup() takes it down
// before the directories go. A restart is played by stopPlugin() and a second startPlugin() inside
// one test, so what the new object knows must come from what the old one kept.
class StatisticsPluginTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function, and around each data row of the
    // functions that have a _data() partner, so rows do not see each other's spool.
    void init();
    void cleanup();

    void spoolsEventsWithoutCollector();
    void reportWaitsForEarlierEvents();
    void acceptedBatchesLeaveTheSpool();
    void refusedOrUnreachableBatchesStay_data();
    void refusedOrUnreachableBatchesStay();
    void leftoversAreSentNextSession();
    void leftoversGoOutInBoundedReports();
    void sendingTurnedOffSendsNothingAcrossRestarts();
    void shutdownDoesNotWaitForCollector();
    void endsALineLeftUnfinished();
    void unknownTicketIsNotFinished();
    void unusableCollectorUrlMeansSpoolOnly_data();
    void unusableCollectorUrlMeansSpoolOnly();
    void closeFinishesWithoutAnEventLoopTurn();
    void crashOfThePreviousSessionIsRecordedOnce_data();
    void crashOfThePreviousSessionIsRecordedOnce();
    void recordsEveryPublishedGameSession();
    void programUnderHomeIsReportedFromTilde_data();
    void programUnderHomeIsReportedFromTilde();
    void spoolIsPrivate_data();
    void spoolIsPrivate();
    void spoolReaderTellsIntactFromBroken_data();
    void spoolReaderTellsIntactFromBroken();
    void sendsIntactLeftoversAndKeepsBrokenLines();
    void fullDiskLeavesNoHalfLine();
    void playHistoryAddsUpTheSessions_data();
    void playHistoryAddsUpTheSessions();
    void playHistoryOutlivesTheSession_data();
    void playHistoryOutlivesTheSession();

private:
    // The history the plugin published last; asks for it first.
    QVariantMap publishedPlayHistory();
    // A fresh plugin object, set up, initialised and started like the host does.
    void startPlugin(const QString &collector = QString());
    void stopPlugin();
    ReportTicket sendEvent(int event, const QString &text = QString());
    bool finished(const ReportTicket &ticket);

    // Waits, without running the event loop, until the report is finished.
    bool finishesWithoutEventLoop(const ReportTicket &ticket);
    // Waits, running the event loop, until the report is finished.
    bool finishesSoon(const ReportTicket &ticket);
    QList<QJsonObject> recordsNamed(const QString &name);

    // Held by pointer so that init() can build a new set for each test and cleanup() can destroy
    // it at a chosen moment, after the plugin has stopped.
    std::unique_ptr<TestDirs> m_dirs;
    // One loader serves the whole run. Once the root object has been deleted, its instance()
    // creates a new one, which is what lets startPlugin() get a fresh plugin from a library that
    // stays loaded.
    QPluginLoader m_loader{QStringLiteral(ORVANE_PLUGIN_DIR "/libstatistics.so")};
    // Two interface views of the same object, both null while no plugin runs. startPlugin() sets
    // them together and stopPlugin() clears them together; sendEvent() and finished() dereference
    // m_statistics without a check, so they need a started plugin.
    IPlugin *m_plugin = nullptr;
    IBuriedpoint *m_statistics = nullptr;
};

void StatisticsPluginTest::init()
{
    m_dirs = std::make_unique<TestDirs>();
    QVERIFY(m_dirs->isValid());
    // Must happen before a test starts the plugin or asks for the home directory, so that both
    // work with this test's directories.
    m_dirs->applyToThisProcess();
}

void StatisticsPluginTest::cleanup()
{
    // The plugin may still be using its files, so it goes before the directories do. Qt Test calls
    // cleanup() after a failed test too; if the test has already stopped the plugin itself, this
    // call does nothing.
    stopPlugin();
    // The launcher object is shared by the whole process, so a URL left here would outlast the
    // test that set it.
    OLauncher::instance()->setAppconfigValue(AppConfig::CollectorUrl, QString());
    m_dirs.reset();
}

void StatisticsPluginTest::startPlugin(const QString &collector)
{
    // Set before the plugin object is asked for, so the URL is in place through setup, init and
    // start. The default argument is an empty string, which the tests use for a plugin without a
    // collector.
    OLauncher::instance()->setAppconfigValue(AppConfig::CollectorUrl, collector);
    QObject *instance = m_loader.instance();
    QVERIFY2(instance, qPrintable(m_loader.errorString()));
    m_plugin = qobject_cast<IPlugin *>(instance);
    m_statistics = qobject_cast<IBuriedpoint *>(instance);
    QVERIFY(m_plugin && m_statistics);
    QCOMPARE(m_plugin->id(), QUuid(QStringLiteral("{d648d6aa-6bfa-42fb-a488-27c34bedd784}")));
    // setup() takes the order by pointer, so it needs a variable; the tests do not look at the
    // value afterwards.
    int initOrder = 500;
    QVERIFY(m_plugin->setup(nullptr, &initOrder));
    m_plugin->init();
    m_plugin->afterInit();
    QVERIFY(m_plugin->start());
}

void StatisticsPluginTest::stopPlugin()
{
    // Makes a second call harmless: tests that stop the plugin themselves are still followed by
    // cleanup().
    if (!m_plugin)
        return;
    // Shutdown comes before the delete, while the object can still finish its work; tests that
    // restart rely on the spool being settled when this function returns.
    m_plugin->shutdown();
    // As the host does: the plugin object goes, the library stays loaded.
    delete m_plugin->object();
    // Cleared because the object is gone; otherwise the stopPlugin() call in cleanup() would shut
    // down a deleted plugin.
    m_plugin = nullptr;
    m_statistics = nullptr;
}

// Fills in detail as 0 for every event. Whether the record then has a "detail" key depends on the
// event and not on this value: spoolsEventsWithoutCollector() expects it for Launcher_LaunchedMode
// and not for launch or close.
ReportTicket StatisticsPluginTest::sendEvent(int event, const QString &text)
{
    LauncherEventArgs args;
    args.event = event;
    args.detail = 0;
    args.text = text;
    return m_statistics->sendLauncherEvent(args);
}

// What finished means depends on the set-up. Without a usable collector, an event is finished once
// it is in the spool; with one, once the collector has accepted it, so a refused event stays
// unfinished; with sending turned off, it finishes although nothing is kept or sent.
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
    // Tickets must differ from event to event, since the batch number is what ties a ticket to its
    // line in the spool.
    QVERIFY(launch.batch != mode.batch && mode.batch != close.batch);

    QTRY_VERIFY_WITH_TIMEOUT(finished(launch) && finished(mode) && finished(close), 10000);
    // Starts at -1 so that the comparison with 0 also proves that the reader filled it in.
    int broken = -1;
    const QList<QJsonObject> records = readJsonLines(m_dirs->spoolFile(), &broken);
    QCOMPARE(broken, 0);
    QCOMPARE(recordNames(records),
             QStringList({"Launcher_Start_Success", "Launcher_LaunchedMode", "Launcher_Closed"}));
    QCOMPARE(records.at(0).value("text").toString(), "ovr");
    // The batch number is stored as decimal text, not as a JSON number, so it is compared as a
    // string. The spool reader holds to the same form and counts {"batch":7} as broken.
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
    for (int i = 0; i < 50; ++i)
        events.append(sendEvent(Launcher_ModeSwitched, QString::number(i)));
    const ReportTicket report = m_statistics->sendReport();

    // Only the report is waited for. The events are then checked with a plain QVERIFY, so one that
    // finished later than the report would fail the test instead of being waited for.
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

// Follows one event through the whole path: recorded, sent, accepted and then removed from the
// spool.
void StatisticsPluginTest::acceptedBatchesLeaveTheSpool()
{
    FakeCollector collector;
    QVERIFY(collector.listen());
    startPlugin(collector.url().toString());

    const ReportTicket close = sendEvent(Launcher_Closed);
    QTRY_VERIFY_WITH_TIMEOUT(finished(close), 10000);
    // Compared without waiting: the ticket can only be finished if the collector has already
    // received and accepted the batch.
    QCOMPARE(collector.bodies().size(), 1);
    QVERIFY(collector.bodies().first().contains("\"Launcher_Closed\""));
    // Polled, because the line may leave the spool a little after the ticket is reported as
    // finished.
    QTRY_COMPARE_WITH_TIMEOUT(readJsonLines(m_dirs->spoolFile()).size(), 0, 10000);

    // Nothing left over: the report is finished without another request.
    const ReportTicket report = m_statistics->sendReport();
    QTRY_VERIFY_WITH_TIMEOUT(finished(report), 10000);
    // Still the one body from before. With an empty spool, a report has nothing to carry, and it
    // must finish without bothering the collector.
    QCOMPARE(collector.bodies().size(), 1);
}

void StatisticsPluginTest::refusedOrUnreachableBatchesStay_data()
{
    QTest::addColumn<int>("status"); // 0: nothing listens
    QTest::newRow("server error") << 500;
    QTest::newRow("bad request") << 400;
    // A redirect counts as a refusal here: one request is seen, and the record stays in the spool.
    QTest::newRow("redirect") << 302;
    QTest::newRow("nobody listening") << 0;
}

void StatisticsPluginTest::refusedOrUnreachableBatchesStay()
{
    QFETCH(int, status);

    FakeCollector collector;
    QVERIFY(collector.listen());
    collector.setBehaviour(FakeCollector::Behaviour::Answer, status);
    // The collector has listened first and stops only now, so the plugin is given a well-formed
    // URL at which nobody answers. That differs from an unusable URL, with which events do finish.
    if (status == 0)
        collector.stopListening();
    startPlugin(collector.url().toString());

    const ReportTicket launch = sendEvent(Launcher_Start_Success, QStringLiteral("other"));
    // With status 0 no request can arrive, so there is no body to wait for and only the fixed wait
    // below applies.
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
    // Each event goes out as its own request, and both are awaited before the stop so that both
    // have been tried and refused with 503.
    QTRY_COMPARE_WITH_TIMEOUT(collector.bodies().size(), 2, 10000);
    stopPlugin();
    QCOMPARE(readJsonLines(m_dirs->spoolFile()).size(), 2);

    // The next session sends both leftovers at start, as one batch.
    collector.setBehaviour(FakeCollector::Behaviour::Answer, 204);
    startPlugin(collector.url().toString());
    // The collector keeps counting across the restart: two refused bodies plus one joint resend
    // make three.
    QTRY_COMPARE_WITH_TIMEOUT(collector.bodies().size(), 3, 10000);
    const QByteArray resent = collector.bodies().last();
    QVERIFY(resent.contains("\"Launcher_Start_Success\"") &&
            resent.contains("\"Launcher_Closed\""));
    QTRY_COMPARE_WITH_TIMEOUT(readJsonLines(m_dirs->spoolFile()).size(), 0, 10000);
}

void StatisticsPluginTest::leftoversGoOutInBoundedReports()
{
    // 250 lines an earlier session could not deliver, each its own batch.
    QByteArray spool;
    // The batches run from 1000 to 1249, so each line can be told apart in what the collector
    // receives.
    for (int i = 0; i < 250; ++i)
        spool += QStringLiteral("{\"batch\":\"%1\",\"session\":\"s\",\"time\":"
                                "\"2026-03-01T10:00:00.000Z\",\"name\":\"Launcher_Closed\"}\n")
                     .arg(1000 + i)
                     .toUtf8();
    QVERIFY(QDir().mkpath(QFileInfo(m_dirs->spoolFile()).path()));
    QVERIFY(writeFile(m_dirs->spoolFile(), spool));

    FakeCollector collector;
    QVERIFY(collector.listen());
    startPlugin(collector.url().toString());
    // An empty spool is the sign that all reports have been accepted, since delivered lines leave
    // it and others stay. The longer limit allows for several requests.
    QTRY_COMPARE_WITH_TIMEOUT(readJsonLines(m_dirs->spoolFile()).size(), 0, 30000);
    QByteArray received;
    for (const QByteArray &body : collector.bodies()) {
        // A body holds one record per line, so counting newlines counts records.
        QVERIFY2(body.count('\n') <= 100, body.left(200).constData());
        received += body;
    }
    // 250 records at no more than 100 per report need at least three requests, for example 100,
    // 100 and 50. A fourth would mean that something was sent twice or split needlessly.
    QCOMPARE(collector.bodies().size(), 3);
    // Together with the loop below, this rules out both loss and repetition: 250 lines in all, and
    // each of the 250 batch numbers among them.
    QCOMPARE(received.count('\n'), 250);
    for (int i = 0; i < 250; ++i)
        QVERIFY(received.contains(QStringLiteral("\"batch\":\"%1\"").arg(1000 + i).toUtf8()));
}

void StatisticsPluginTest::sendingTurnedOffSendsNothingAcrossRestarts()
{
    QObject listener;
    QVariantList heard;
    OEvent::instance()->subscribe(ReportsTopic::sending, &listener,
                                  [&](const QVariant &sending) { heard.append(sending); });
    // The bus delivers queued: each answer also tells that the choice was taken.
    FakeCollector collector;
    QVERIFY(collector.listen());
    startPlugin(collector.url().toString());
    // The plugin announces its current choice when it starts, without being asked; in fresh
    // directories that is true.
    QTRY_COMPARE(heard, QVariantList({true}));

    OEvent::instance()->publish(ReportsTopic::setSending, false);
    QTRY_COMPARE(heard, QVariantList({true, false}));
    // With sending off the ticket still has to finish, otherwise a host that waits for it on
    // closing would wait for nothing.
    QVERIFY(finishesSoon(sendEvent(Launcher_Closed)));
    stopPlugin();

    // Kept: the next session starts with sending off and sends nothing,
    // not even what was recorded while it was off.
    heard.clear();
    startPlugin(collector.url().toString());
    QTRY_COMPARE(heard, QVariantList({false}));
    QVERIFY(finishesSoon(sendEvent(Launcher_Start_Success, QStringLiteral("ovr"))));
    QVERIFY(finishesSoon(m_statistics->sendReport()));
    // Covers both sessions, as the collector has been listening all the while: neither the close
    // sent before the restart nor the launch and the report after it led to a request.
    QVERIFY(collector.bodies().isEmpty());
    // Nothing waits on disk either, so turning sending on again has no backlog to deliver.
    QVERIFY(readJsonLines(m_dirs->spoolFile()).isEmpty());

    // Turned on again: what follows is sent.
    OEvent::instance()->publish(ReportsTopic::setSending, true);
    QTRY_COMPARE(heard, QVariantList({false, true}));
    QVERIFY(finishesSoon(sendEvent(Launcher_Closed)));
    // Exactly one body, and it is the first one ever received: the two events sent while sending
    // was off are not caught up on.
    QCOMPARE(collector.bodies().size(), 1);
    QVERIFY(collector.bodies().first().contains("\"Launcher_Closed\""));
}

void StatisticsPluginTest::shutdownDoesNotWaitForCollector()
{
    FakeCollector collector;
    QVERIFY(collector.listen());
    // The collector takes the request but gives no answer, which leaves the batch in flight when
    // the shutdown comes.
    collector.setBehaviour(FakeCollector::Behaviour::Hang);
    startPlugin(collector.url().toString());

    const ReportTicket close = sendEvent(Launcher_Closed);
    m_statistics->sendReport();
    // The shutdown must meet a request that is really under way, so the test waits for the body to
    // arrive. The report does not add a second request for the same batch.
    QTRY_COMPARE_WITH_TIMEOUT(collector.bodies().size(), 1, 10000);
    QVERIFY(!finished(close));

    QElapsedTimer shutdownTime;
    shutdownTime.start();
    stopPlugin();
    // Below the collector's own request timeout (15 s), with room for a loaded
    // machine: shutdown does not wait for it.
    QVERIFY2(shutdownTime.elapsed() < 12000, qPrintable(QString::number(shutdownTime.elapsed())));
    // Without an answer the batch does not count as delivered, so its line must still be there for
    // the next session.
    QCOMPARE(recordNames(readJsonLines(m_dirs->spoolFile())), QStringList({"Launcher_Closed"}));
}

void StatisticsPluginTest::endsALineLeftUnfinished()
{
    const QString spool = m_dirs->spoolFile();
    QVERIFY(QDir().mkpath(QFileInfo(spool).absolutePath()));
    QFile file(spool);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A line cut in the middle of a string and without its newline, as a process that dies while
    // writing would leave it.
    file.write("{\"batch\":\"1\",\"name\":\"Launcher_Crash");
    file.close();

    startPlugin();
    const ReportTicket launch = sendEvent(Launcher_Start_Success, QStringLiteral("ovr"));
    QTRY_VERIFY_WITH_TIMEOUT(finished(launch), 10000);

    int broken = -1;
    const QList<QJsonObject> records = readJsonLines(spool, &broken);
    // The cut line has to stay on a line of its own. If the new record were appended straight
    // after "Launcher_Crash", the two would form one unreadable line, and the launch would be lost
    // with it.
    QCOMPARE(broken, 1);
    QCOMPARE(recordNames(records), QStringList({"Launcher_Start_Success"}));
}

void StatisticsPluginTest::unknownTicketIsNotFinished()
{
    startPlugin();
    // A ticket made up here, not handed out by the plugin. The answer has to be a plain 0, neither
    // an error nor a false success.
    QCOMPARE(m_statistics->isReportFinished(ReportTicket{42, 42}), 0);
}

void StatisticsPluginTest::unusableCollectorUrlMeansSpoolOnly_data()
{
    QTest::addColumn<QString>("url");
    // The rows are a scheme that is not for web requests, a web address with an empty host, and
    // text that does not parse as a URL.
    QTest::newRow("file scheme") << "file:///tmp/collector";
    QTest::newRow("no host") << "http:///collect";
    QTest::newRow("not a URL") << "::::";
}

void StatisticsPluginTest::unusableCollectorUrlMeansSpoolOnly()
{
    QFETCH(QString, url);

    startPlugin(url);
    const ReportTicket launch = sendEvent(Launcher_Start_Success, QStringLiteral("ovr"));
    // The ticket finishes once the event is in the spool, as with no URL at all. The "nobody
    // listening" row differs: there the URL is usable, and the event stays unfinished.
    QTRY_VERIFY_WITH_TIMEOUT(finished(launch), 10000);
    QCOMPARE(readJsonLines(m_dirs->spoolFile()).size(), 1);
}

// Asks in a tight loop and deliberately processes no events, so it succeeds only if the plugin
// finishes its work without help from the caller's event loop. The 10 second limit turns a plugin
// that needs the loop into a failure instead of a hang.
bool StatisticsPluginTest::finishesWithoutEventLoop(const ReportTicket &ticket)
{
    QElapsedTimer waited;
    waited.start();
    while (!finished(ticket)) {
        if (waited.elapsed() > 10000)
            return false;
    }
    return true;
}

bool StatisticsPluginTest::finishesSoon(const ReportTicket &ticket)
{
    return QTest::qWaitFor([&] { return finished(ticket); }, 10000);
}

// Reads the spool afresh on each call, so it can be polled while the plugin is still writing. The
// order is that of the lines in the file.
QList<QJsonObject> StatisticsPluginTest::recordsNamed(const QString &name)
{
    QList<QJsonObject> named;
    const QList<QJsonObject> records = readJsonLines(m_dirs->spoolFile());
    for (const QJsonObject &record : records) {
        if (record.value("name").toString() == name)
            named.append(record);
    }
    return named;
}

void StatisticsPluginTest::closeFinishesWithoutAnEventLoopTurn()
{
    startPlugin();
    // As the host closes: the event, the report, then at once the question.
    const ReportTicket close = sendEvent(Launcher_Closed);
    const ReportTicket report = m_statistics->sendReport();
    QVERIFY(finishesWithoutEventLoop(close));
    QVERIFY(finishesWithoutEventLoop(report));
    QCOMPARE(recordNames(readJsonLines(m_dirs->spoolFile())), QStringList({"Launcher_Closed"}));
}

void StatisticsPluginTest::crashOfThePreviousSessionIsRecordedOnce_data()
{
    QTest::addColumn<QList<int>>("previousEvents");
    QTest::addColumn<bool>("crashed");

    // A crash is told by a launch without a close. Events in between change nothing, and a session
    // that recorded no launch cannot have crashed.
    QTest::newRow("launched, never closed") << QList<int>{Launcher_Start_Success} << true;
    QTest::newRow("launched, mode switched, never closed")
        << QList<int>{Launcher_Start_Success, Launcher_ModeSwitched} << true;
    QTest::newRow("launched and closed")
        << QList<int>{Launcher_Start_Success, Launcher_Closed} << false;
    QTest::newRow("never launched") << QList<int>{} << false;
}

void StatisticsPluginTest::crashOfThePreviousSessionIsRecordedOnce()
{
    QFETCH(QList<int>, previousEvents);
    QFETCH(bool, crashed);

    // The previous session ends without its plugin hearing of a close, as
    // when the launcher is killed; its shutdown only waits for the spool.
    startPlugin();
    for (int event : previousEvents)
        sendEvent(event);
    // A finished report means that the events before it are in the spool, so the stop cannot cut
    // them off.
    QVERIFY(finishesSoon(m_statistics->sendReport()));
    stopPlugin();
    // Read before the next session starts, so its size is also the index of the first line that
    // session will add.
    const QList<QJsonObject> previous = readJsonLines(m_dirs->spoolFile());

    // Twice: the crash is recorded by the next session, and only by it.
    for (int session = 0; session < 2; ++session) {
        startPlugin();
        QVERIFY(finishesSoon(sendEvent(Launcher_Start_Success)));
        sendEvent(Launcher_Closed);
        QVERIFY(finishesSoon(m_statistics->sendReport()));
        stopPlugin();
    }

    const QList<QJsonObject> crashes = recordsNamed("Launcher_Crashed");
    QCOMPARE(crashes.size(), crashed ? 1 : 0);
    if (crashed) {
        QCOMPARE(crashes.first().value("event").toInt(), int(Launcher_Crashed));
        // The crash belongs to the session that died, so it carries that session's id and not the
        // id of the session that found it.
        QCOMPARE(crashes.first().value("session").toString(),
                 previous.first().value("session").toString());
        // Recorded before the next session's own launch.
        QCOMPARE(readJsonLines(m_dirs->spoolFile()).at(previous.size()), crashes.first());
    }
}

void StatisticsPluginTest::recordsEveryPublishedGameSession()
{
    startPlugin();
    const QDateTime started = QDateTime::fromString("2026-03-01T10:00:00.000Z", Qt::ISODateWithMs);
    QVariantMap finishedNormally{
        {GameSessionTopic::game, "Nebula Drift"},
        {GameSessionTopic::program, "/usr/games/nebula"},
        {GameSessionTopic::started, started},
        {GameSessionTopic::ended, started.addMSecs(5000000000LL)},
        {GameSessionTopic::durationMs, qint64(5000000000LL)},
        {GameSessionTopic::exitStatus, "normal"},
        {GameSessionTopic::exitCode, 3},
    };
    QVariantMap crashed = finishedNormally;
    crashed[GameSessionTopic::game] = "Tile Quest";
    crashed[GameSessionTopic::program] = QDir::homePath() + "/games/tile-quest/run.sh";
    crashed[GameSessionTopic::exitStatus] = "crashed";
    // The second session has no exit code, and the record must then leave the key out instead of
    // writing a 0 that reads like a normal exit.
    crashed.remove(GameSessionTopic::exitCode);
    OEvent::instance()->publish(GameSessionTopic::finished, finishedNormally);
    OEvent::instance()->publish(GameSessionTopic::finished, crashed);

    QTRY_COMPARE_WITH_TIMEOUT(recordsNamed("Game_Session").size(), 2, 10000);
    // Searches the whole text of the spool, not only the program field, so the home directory may
    // not slip in through another key either.
    QVERIFY(!readTextFile(m_dirs->spoolFile()).contains(QDir::homePath()));
    const QList<QJsonObject> sessions = recordsNamed("Game_Session");
    const QJsonObject first = sessions.at(0);
    QCOMPARE(first.value("game").toString(), "Nebula Drift");
    QCOMPARE(first.value("program").toString(), "/usr/games/nebula");
    QCOMPARE(first.value("started").toString(), "2026-03-01T10:00:00.000Z");
    QCOMPARE(first.value("ended").toString(),
             started.addMSecs(5000000000LL).toString(Qt::ISODateWithMs));
    // Unlike the batch number, the duration is a JSON number. A double holds whole numbers of this
    // size exactly, so the conversion back to qint64 loses nothing.
    QVERIFY(first.value("durationMs").isDouble());
    QCOMPARE(qint64(first.value("durationMs").toDouble()), 5000000000LL);
    QCOMPARE(first.value("exitStatus").toString(), "normal");
    QCOMPARE(first.value("exitCode").toInt(), 3);
    // Published sessions return no ticket to the caller, yet their records need a batch number
    // like any other, since the spool reader treats a line without one as broken.
    QVERIFY(!first.value("batch").toString().isEmpty());
    QCOMPARE(sessions.at(1).value("game").toString(), "Tile Quest");
    QCOMPARE(sessions.at(1).value("exitStatus").toString(), "crashed");
    QCOMPARE(sessions.at(1).value("program").toString(), "~/games/tile-quest/run.sh");
    QVERIFY(!sessions.at(1).contains("exitCode"));
}

void StatisticsPluginTest::programUnderHomeIsReportedFromTilde_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("reported");
    QTest::newRow("under home") << "/home/ada/games/run.sh" << "/home/ada" << "~/games/run.sh";
    // The trailing slash must not change the result, such as by giving "~run" for "~/run".
    QTest::newRow("home written with a slash") << "/home/ada/run" << "/home/ada/" << "~/run";
    QTest::newRow("home itself") << "/home/ada" << "/home/ada" << "~";
    // Home has to match whole path components. Cutting the bare prefix "/home/ada" off
    // "/home/adam/run.sh" would give "~m/run.sh".
    QTest::newRow("a neighbour sharing the prefix")
        << "/home/adam/run.sh" << "/home/ada" << "/home/adam/run.sh";
    QTest::newRow("outside home") << "/usr/games/x" << "/home/ada" << "/usr/games/x";
    // Both "/" and an empty home are a prefix of every absolute path, so without special care
    // programs such as /usr/games/x would be reported as lying under home.
    QTest::newRow("home is the root") << "/usr/games/x" << "/" << "/usr/games/x";
    QTest::newRow("no home") << "/usr/games/x" << "" << "/usr/games/x";
    QTest::newRow("a bare name") << "nebula" << "/home/ada" << "nebula";
}

void StatisticsPluginTest::programUnderHomeIsReportedFromTilde()
{
    QFETCH(QString, program);
    QFETCH(QString, home);
    QFETCH(QString, reported);
    QCOMPARE(programForReport(program, home), reported);
}

void StatisticsPluginTest::spoolIsPrivate_data()
{
    QTest::addColumn<bool>("leftOpenBefore");
    QTest::newRow("created now") << false;
    QTest::newRow("left open by an older version") << true;
}

void StatisticsPluginTest::spoolIsPrivate()
{
    QFETCH(bool, leftOpenBefore);

    const QString spool = m_dirs->spoolFile();
    const QString folder = QFileInfo(spool).absolutePath();
    if (leftOpenBefore) {
        QVERIFY(QDir().mkpath(folder));
        // Qt keeps permissions as four hex digits for owner, current user, group and others.
        // 0x7755 is therefore 0755 in the usual notation, and 0x6644 below is 0644: readable by
        // everyone, which the plugin has to narrow when it starts.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
        QFile file(spool);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::setPermissions(spool, QFileDevice::Permissions(0x6644)));
    }
    startPlugin();
    QVERIFY(finishesSoon(sendEvent(Launcher_Start_Success)));

    // QFileInfo also reports the rights of the current user as separate flags. They are masked
    // out, so that only owner, group and others are compared.
    const auto mode = [](const QString &path) {
        return QFileInfo(path).permissions() &
               (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    };
    const QFileDevice::Permissions ownerReadWrite =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The folder needs the execute bit as well, as a directory cannot be entered without it.
    QCOMPARE(mode(folder), ownerReadWrite | QFileDevice::ExeOwner);
    QCOMPARE(mode(spool), ownerReadWrite);
    // The session marker tells when the launcher ran: just as private.
    const QStringList others = QDir(folder).entryList(QDir::Files);
    for (const QString &other : others)
        QCOMPARE(mode(QDir(folder).filePath(other)), ownerReadWrite);
}

void StatisticsPluginTest::spoolReaderTellsIntactFromBroken_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<quint64>>("intact");
    QTest::addColumn<int>("broken");

    QTest::newRow("empty") << QByteArray() << QList<quint64>{} << 0;
    QTest::newRow("records") << QByteArray("{\"batch\":\"5\"}\n{\"batch\":\"6\"}\n")
                             << QList<quint64>{5, 6} << 0;
    QTest::newRow("cut mid-line at the end")
        << QByteArray("{\"batch\":\"5\"}\n{\"batch\":\"6\",\"na") << QList<quint64>{5} << 1;
    // A missing newline alone does not make a record broken: if the JSON is complete it counts as
    // intact, and the reader supplies the newline.
    QTest::newRow("whole last record without its newline")
        << QByteArray("{\"batch\":\"5\"}\n{\"batch\":\"6\"}") << QList<quint64>{5, 6} << 0;
    // The zero byte is added separately because a QByteArray built from a C string ends at the
    // first zero byte.
    QTest::newRow("garbage between records")
        << QByteArray("{\"batch\":\"5\"}\nxx") + '\0' + QByteArray("\xff{{\n{\"batch\":\"6\"}\n")
        << QList<quint64>{5, 6} << 1;
    // The newline falls inside the cut record, so the damage ends with that line and batch 6 after
    // it is still read.
    QTest::newRow("a cut line ended by a later write")
        << QByteArray("{\"batch\":\"5\",\"na\n{\"batch\":\"6\"}\n") << QList<quint64>{6} << 1;
    // Blank lines, with or without spaces, count neither as records nor as broken, and a carriage
    // return before the newline does no harm.
    QTest::newRow("blank lines") << QByteArray("\n\n{\"batch\":\"5\"}\r\n \n") << QList<quint64>{5}
                                 << 0;
    // A record counts only as an object whose batch is a nonzero number written as text. No batch,
    // the bare number 7, "0", "12x" and an object wrapped in an array each fail, which makes five
    // broken lines.
    QTest::newRow("objects that name no batch")
        << QByteArray("{\"name\":\"x\"}\n{\"batch\":7}\n{\"batch\":\"0\"}\n"
                      "{\"batch\":\"12x\"}\n[{\"batch\":\"5\"}]\n")
        << QList<quint64>{} << 5;
}

void StatisticsPluginTest::spoolReaderTellsIntactFromBroken()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<quint64>, intact);
    QFETCH(int, broken);

    const SpoolContent content = parseSpool(bytes);
    QList<quint64> batches;
    int brokenSeen = 0;
    for (const SpoolLine &line : content.lines) {
        // Holds for broken and cut lines too, so lines can be joined or written back one after
        // another without running together.
        QVERIFY(line.text.endsWith('\n'));
        // Zero marks a broken line, which is why no real record may use it as its batch number.
        if (line.batch == 0)
            ++brokenSeen;
        else
            batches.append(line.batch);
    }
    QCOMPARE(batches, intact);
    // The reader's own total must agree with the lines it marked.
    QCOMPARE(content.brokenLines, broken);
    QCOMPARE(brokenSeen, broken);
}

void StatisticsPluginTest::sendsIntactLeftoversAndKeepsBrokenLines()
{
    const QByteArray first = "{\"batch\":\"11\",\"name\":\"Launcher_Start_Success\"}\n";
    const QByteArray garbage = "\x01\x02 not a record\n";
    const QByteArray second = "{\"batch\":\"12\",\"name\":\"Launcher_Closed\"}\n";
    const QByteArray cut = "{\"batch\":\"13\",\"name\":\"Launc";
    const QString spool = m_dirs->spoolFile();
    QVERIFY(QDir().mkpath(QFileInfo(spool).absolutePath()));
    QFile file(spool);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(first + garbage + second + cut);
    file.close();

    FakeCollector collector;
    QVERIFY(collector.listen());
    // Set before the start, because the leftovers may be read during it. Qt Test also fails the
    // test if the message does not come. The two lines are the garbage and the cut one.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("skipped broken lines in the spool: 2"));
    startPlugin(collector.url().toString());

    QTRY_COMPARE_WITH_TIMEOUT(collector.bodies().size(), 1, 10000);
    // The records go out byte for byte as they stood in the spool and in the same order, with the
    // garbage between them left out.
    QCOMPARE(collector.bodies().first(), first + second);
    // Delivered records leave; what cannot be read stays, as it was.
    QTRY_COMPARE_WITH_TIMEOUT(readTextFile(spool).toUtf8(), garbage + cut + '\n', 10000);
}

void StatisticsPluginTest::fullDiskLeavesNoHalfLine()
{
    const QString spool = m_dirs->spoolFile();
    const QByteArray kept = "{\"batch\":\"11\",\"name\":\"Launcher_Start_Success\"}\n";
    QVERIFY(QDir().mkpath(QFileInfo(spool).absolutePath()));
    QFile file(spool);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kept);
    file.close();

    // A file size limit stands in for a full disk: the write stops part way.
    struct FileSizeLimit
    {
        // The limits found on entry, kept so that the destructor can put them back.
        rlimit before{};
        void (*sigxfsz)(int) = SIG_DFL;
        bool set(rlim_t bytes)
        {
            // By default, going over the file size limit raises a signal that ends the process.
            // With the signal ignored, the write fails with an error instead, as it would on a
            // full disk.
            sigxfsz = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = {bytes, RLIM_INFINITY};
            // The order matters: getrlimit() fills before, and only then is its hard limit copied
            // over the placeholder. Only the soft limit is lowered, because an ordinary process
            // may not raise a hard limit again.
            return getrlimit(RLIMIT_FSIZE, &before) == 0 &&
                   (limit.rlim_max = before.rlim_max, setrlimit(RLIMIT_FSIZE, &limit) == 0);
        }
        // Runs on leaving the block, also when a failed check returns early, so that later tests
        // can write files of normal size again.
        ~FileSizeLimit()
        {
            setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, sigxfsz);
        }
    };
    {
        FileSizeLimit limit;
        // Leaves 20 bytes after the kept line, fewer than a launch record needs, so the write
        // starts and stops in the middle of the record.
        QVERIFY(limit.set(rlim_t(kept.size() + 20)));
        startPlugin();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not write the spool"));
        const ReportTicket launch = sendEvent(Launcher_Start_Success, QStringLiteral("ovr"));
        // The report finishes even though the event before it could not be stored, so a closing
        // host is not held up by a full disk.
        QVERIFY(finishesSoon(m_statistics->sendReport()));
        QVERIFY(!finished(launch));
        // The bytes that still fitted must have been taken back: the spool is exactly the kept
        // line again.
        QCOMPARE(readTextFile(spool).toUtf8(), kept);
    }

    // Room again: the next record follows the kept one, whole.
    QVERIFY(finishesSoon(sendEvent(Launcher_Closed)));
    int broken = -1;
    // The single launch in the list is the kept one. The launch that failed to be written is not
    // written later.
    QCOMPARE(recordNames(readJsonLines(spool, &broken)),
             QStringList({"Launcher_Start_Success", "Launcher_Closed"}));
    QCOMPARE(broken, 0);
}

namespace {

// In UTC, so the expected times do not depend on the time zone of the machine.
const QDateTime march1 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

// Builds a session as published on the bus. A negative duration stands for an end nobody saw: the
// ended and durationMs keys are then left out. Zero is a real duration and keeps them.
QVariantMap session(const QString &game, const QDateTime &started, const QString &exitStatus,
                    qint64 durationMs = -1)
{
    QVariantMap played{{GameSessionTopic::game, game},
                       {GameSessionTopic::program, QStringLiteral("/usr/games/x")},
                       {GameSessionTopic::started, started},
                       {GameSessionTopic::exitStatus, exitStatus}};
    if (durationMs >= 0) {
        played.insert(GameSessionTopic::ended, started.addMSecs(durationMs));
        played.insert(GameSessionTopic::durationMs, durationMs);
    }
    return played;
}

QVariantMap played(const QDateTime &last, qint64 playedMs, int sessions)
{
    return {{GameHistoryTopic::lastPlayed, last},
            {GameHistoryTopic::playedMs, playedMs},
            {GameHistoryTopic::sessions, sessions}};
}

// A Game_Session line as an older version left it in the spool.
QByteArray spoolLine(const QString &game, const QString &started, const QString &durationMs)
{
    // The duration is quoted here, whereas a record written now has a number, so reading history
    // from the spool must accept text as well. The start also serves as time and end. Names go in
    // unescaped, so pass only ones without quotes or backslashes.
    return QStringLiteral("{\"batch\":\"7\",\"session\":\"s\",\"time\":\"%2\","
                          "\"name\":\"Game_Session\",\"game\":\"%1\",\"program\":\"/g\","
                          "\"started\":\"%2\",\"ended\":\"%2\",\"durationMs\":\"%3\","
                          "\"exitStatus\":\"normal\",\"exitCode\":0}\n")
        .arg(game, started, durationMs)
        .toUtf8();
}

} // namespace

// Returns the history heard after asking twice, running the event loop in between. Handling the
// first delivery before asking again keeps an early answer from being taken for the latest.
QVariantMap StatisticsPluginTest::publishedPlayHistory()
{
    QObject listener;
    QVariantMap history;
    bool heard = false;
    OEvent::instance()->subscribe(GameHistoryTopic::history, &listener, [&](const QVariant &value) {
        history = value.toMap();
        heard = true;
    });
    OEvent::instance()->publish(GameHistoryTopic::request, QVariant());
    // The first answer may be the plugin's own, published once it had read
    // the history; what counts is the latest.
    if (!QTest::qWaitFor([&] { return heard; }, 10000))
        return {{QStringLiteral("nothing heard"), true}};
    heard = false;
    OEvent::instance()->publish(GameHistoryTopic::request, QVariant());
    QTest::qWaitFor([&] { return heard; }, 10000);
    return history;
}

void StatisticsPluginTest::playHistoryAddsUpTheSessions_data()
{
    QTest::addColumn<QVariantList>("sessions");
    QTest::addColumn<QVariantMap>("history");
    QTest::newRow("one session") << QVariantList{session("Nebula", march1, "normal", 5400000)}
                                 << QVariantMap{{"Nebula", played(march1, 5400000, 1)}};
    // The times add up to 60000 + 5000000000 = 5000060000 ms. The session published second began
    // two days earlier, so taking the last one heard as lastPlayed would give the wrong date.
    QTest::newRow("two add up; the later start is the last, whatever the order")
        << QVariantList{session("Nebula", march1, "crashed", 60000),
                        session("Nebula", march1.addDays(-2), "normal", 5000000000LL)}
        << QVariantMap{{"Nebula", played(march1, 5000060000LL, 2)}};
    QTest::newRow("a start that failed is no play")
        << QVariantList{session("Nebula", march1, "failed", 0)} << QVariantMap();
    // The session was played, so it is counted and sets lastPlayed, but without a duration it adds
    // 0 ms.
    QTest::newRow("an end nobody saw counts without time")
        << QVariantList{session("Nebula", march1, "unknown")}
        << QVariantMap{{"Nebula", played(march1, 0, 1)}};
    QTest::newRow("games apart") << QVariantList{session("Nebula", march1, "normal", 1000),
                                                 session("Tile Quest", march1, "normal", 2000)}
                                 << QVariantMap{{"Nebula", played(march1, 1000, 1)},
                                                {"Tile Quest", played(march1, 2000, 1)}};
}

void StatisticsPluginTest::playHistoryAddsUpTheSessions()
{
    QFETCH(QVariantList, sessions);
    QFETCH(QVariantMap, history);
    startPlugin();
    for (const QVariant &played : sessions)
        OEvent::instance()->publish(GameSessionTopic::finished, played);
    // The bus delivers later, so the test waits until all sessions are recorded before it asks for
    // the history. Failed starts are recorded as well, which is why the count matches in each row.
    QTRY_COMPARE_WITH_TIMEOUT(recordsNamed("Game_Session").size(), sessions.size(), 10000);
    QCOMPARE(publishedPlayHistory(), history);

    // Kept for the next launcher, which publishes it by itself.
    stopPlugin();
    startPlugin();
    QCOMPARE(publishedPlayHistory(), history);
}

void StatisticsPluginTest::playHistoryOutlivesTheSession_data()
{
    QTest::addColumn<QByteArray>("historyFile");
    QTest::addColumn<QVariantMap>("history");
    QTest::addColumn<bool>("setAside");
    // The sum of the two spool lines the test writes: 1000 + 2000 ms, two sessions, with the later
    // start on 1 March as the last.
    const QVariantMap fromSpool{{"Nebula", played(march1, 3000, 2)}};
    // An empty byte array means that no history file is written at all, not an empty one.
    QTest::newRow("none yet: the sessions still in the spool")
        << QByteArray() << fromSpool << false;
    QTest::newRow("unreadable: set aside, the spool's sessions instead")
        << QByteArray("{\"games\": {\"Nebu") << fromSpool << true;
    // A readable file wins outright: the two Nebula sessions in the spool are not added to it,
    // since they could already be counted there.
    QTest::newRow("the file, not the spool")
        << QByteArray("{\"games\": {\"Tile Quest\": {\"lastPlayed\": "
                      "\"2026-01-02T03:04:05.000Z\", \"playedMs\": \"7200000\", "
                      "\"sessions\": 4}}}")
        << QVariantMap{{"Tile Quest",
                        played(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC), 7200000, 4)}}
        << false;
}

void StatisticsPluginTest::playHistoryOutlivesTheSession()
{
    QFETCH(QByteArray, historyFile);
    QFETCH(QVariantMap, history);
    QFETCH(bool, setAside);
    const QString folder = QFileInfo(m_dirs->spoolFile()).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(m_dirs->spoolFile(),
                      spoolLine("Nebula", "2026-02-01T10:00:00.000Z", "1000") +
                          spoolLine("Nebula", "2026-03-01T10:00:00.000Z", "2000")));
    const QString historyPath = folder + QStringLiteral("/play-history.json");
    if (!historyFile.isEmpty())
        QVERIFY(writeFile(historyPath, historyFile));

    startPlugin();
    QCOMPARE(publishedPlayHistory(), history);
    // Checked both ways: a damaged file must be moved aside with its bytes unchanged, and a
    // readable or absent one must leave no such copy.
    QCOMPARE(QFile::exists(historyPath + QStringLiteral(".unreadable")), setAside);
    if (setAside)
        QCOMPARE(readTextFile(historyPath + QStringLiteral(".unreadable")).toUtf8(), historyFile);
    // Kept: the next start reads it, not the spool.
    stopPlugin();
    // With the spool gone, the same answer can only come from what the first session stored, which
    // also shows that a history built from the spool was saved.
    QVERIFY(QFile::remove(m_dirs->spoolFile()));
    startPlugin();
    QCOMPARE(publishedPlayHistory(), history);
}

// Runs with a core application only: the tests need an event loop but no display. The moc include
// after it is required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(StatisticsPluginTest)
#include "tst_statistics_plugin.moc"
