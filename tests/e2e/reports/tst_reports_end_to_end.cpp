// The launch and close reports as the real launcher makes them: the launch
// source from its real command line, and the close report after the event
// loop, whatever its exit code, before the plugins are shut down.

#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Starts the real launcher with probe plugins that journal the calls they receive, then reads the
// journal back to check the launch and close reports. reportCallsOf reduces a journal to the
// report calls of one process, in order, and both tests judge that list. The first test varies the
// command line and looks only at the first event. The second varies the exit code and checks the
// whole sequence up to the shutdown; with this code the launcher starts a second process, which
// writes to the same journal.
constexpr int RestartExitCode = 773;

// Converted through QVariant to keep all 64 bits. An entry without a pid gives 0, which matches no
// launched process.
qint64 pidOf(const QJsonObject &entry)
{
    return entry.value(QStringLiteral("pid")).toVariant().toLongLong();
}

QString callOf(const QJsonObject &entry)
{
    return entry.value(QStringLiteral("call")).toString();
}

// The entries one process wrote, of the calls that matter here.
QList<QJsonObject> reportCallsOf(const QList<QJsonObject> &journal, qint64 pid)
{
    static const QStringList reportCalls{
        QStringLiteral("sendLauncherEvent"), QStringLiteral("sendReport"),
        QStringLiteral("isReportFinished"), QStringLiteral("shutdown")};
    QList<QJsonObject> calls;
    for (const QJsonObject &entry : journal) {
        // The pid keeps a restarted launcher's calls apart from those of the process under test.
        // Entries keep their journal order, on which the checks by position rely.
        if (pidOf(entry) == pid && reportCalls.contains(callOf(entry)))
            calls.append(entry);
    }
    return calls;
}

// One compact JSON object per line, used as the message when a check on the sequence fails.
QString describeCalls(const QList<QJsonObject> &calls)
{
    QStringList lines;
    for (const QJsonObject &entry : calls)
        lines.append(QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class ReportsEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void launchSourceFromTheCommandLine_data();
    void launchSourceFromTheCommandLine();
    void closeReportOnEveryExitCode_data();
    void closeReportOnEveryExitCode();
};

void ReportsEndToEndTest::launchSourceFromTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("source");

    QTest::newRow("no arguments") << QStringList() << "ovr";
    // The option text shows only once the argument is percent-decoded.
    QTest::newRow("percent-encoded option text in a longer argument")
        << QStringList{QStringLiteral("first"),
                       QStringLiteral("orvane%3A%2F%2Frun%3Fvia%3D%2D%2Dfrom%2Dengine")}
        << "ove";
    // The first argument is only the beginning of the option text and the second differs in case,
    // so neither counts as a match, yet the source is not that of an empty command line.
    QTest::newRow("arguments without the option text")
        << QStringList{QStringLiteral("--from"), QStringLiteral("--FROM-ENGINE")} << "other";
}

void ReportsEndToEndTest::launchSourceFromTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, source);

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // This probe receives the reports and also ends the launcher at once with exitAfterStartMs, so
    // that run() can return.
    const QString statistics =
        sandbox.addProbe({{QStringLiteral("id"), PluginIds::statistics},
                          {QStringLiteral("offers"), QJsonArray{QStringLiteral("IBuriedpoint")}},
                          {QStringLiteral("exitAfterStartMs"), 0}});
    const QString commandLine =
        sandbox.addProbe({{QStringLiteral("id"), PluginIds::commandLine},
                          {QStringLiteral("offers"), QJsonArray{QStringLiteral("ICommandLine")}},
                          {QStringLiteral("optionText"), QStringLiteral("--from-engine")}});
    QVERIFY(!statistics.isEmpty() && !commandLine.isEmpty());

    const LauncherRun run = sandbox.run(arguments);
    QVERIFY2(run.finished && !run.crashed && run.exitCode == 0, qPrintable(sandbox.describe(run)));

    const QList<QJsonObject> calls = reportCallsOf(sandbox.journal(statistics), run.pid);
    // The list is checked for being empty first, because first() may not be called on an empty
    // list.
    QVERIFY2(!calls.isEmpty() && callOf(calls.first()) == QLatin1String("sendLauncherEvent"),
             qPrintable(describeCalls(calls)));
    const QJsonObject launched = calls.first().value(QStringLiteral("arg")).toObject();
    QCOMPARE(launched.value(QStringLiteral("event")).toInt(), 0);
    QCOMPARE(launched.value(QStringLiteral("text")).toString(), source);
}

void ReportsEndToEndTest::closeReportOnEveryExitCode_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("ticketDelayMs");

    QTest::newRow("exit 0") << 0 << 0;
    QTest::newRow("exit 5") << 5 << 0;
    // A negative delay stands for a report that never finishes, so the launcher has to stop
    // waiting by itself.
    QTest::newRow("restart, with reports that never finish") << RestartExitCode << -1;
}

void ReportsEndToEndTest::closeReportOnEveryExitCode()
{
    QFETCH(int, exitCode);
    QFETCH(int, ticketDelayMs);

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // A restarted launcher finds its reports finished and ends itself with 0,
    // after it has served long enough for the old one to see it up.
    const QString probe = sandbox.addProbe(
        {{QStringLiteral("id"), PluginIds::statistics},
         {QStringLiteral("offers"), QJsonArray{QStringLiteral("IBuriedpoint")}},
         {QStringLiteral("exitAfterStartMs"), 0},
         {QStringLiteral("exitCode"), exitCode},
         {QStringLiteral("ticketDelayMs"), ticketDelayMs},
         {QStringLiteral("laterRuns"),
          QJsonObject{{QStringLiteral("exitCode"), 0},
                      {QStringLiteral("ticketDelayMs"), 0},
                      {QStringLiteral("exitAfterStartMs"), 3000}}}});
    QVERIFY(!probe.isEmpty());

    const LauncherRun run = sandbox.run();
    QVERIFY2(run.finished && !run.crashed, qPrintable(sandbox.describe(run)));
    // A restart shows as 0 to whoever started the launcher, while other codes come through
    // unchanged: 773 gives 0 and 5 gives 5.
    QCOMPARE(run.exitCode, exitCode == RestartExitCode ? 0 : exitCode);
    if (exitCode == RestartExitCode) {
        // The old and the new process each journal one "destroyed", so the second entry means that
        // the new one has come to its end too. Without this wait the sandbox could go while a
        // launcher still runs.
        QVERIFY2(sandbox.waitForJournalCall(probe, QStringLiteral("destroyed"), 2),
                 qPrintable(sandbox.describe(run)));
        QVERIFY(sandbox.waitUntilNoLauncherRuns());
    }

    // Launch event, close event, report, the asks, then the shutdown.
    const QList<QJsonObject> calls = reportCallsOf(sandbox.journal(probe), run.pid);
    const QString described = describeCalls(calls);
    // Two events, the report, at least one ask and the shutdown make five. Fewer would put the
    // fixed positions below out of range or make them overlap.
    QVERIFY2(calls.size() >= 5, qPrintable(described));
    QCOMPARE(callOf(calls.at(0)), QStringLiteral("sendLauncherEvent"));
    QCOMPARE(callOf(calls.at(1)), QStringLiteral("sendLauncherEvent"));
    const QJsonObject closed = calls.at(1).value(QStringLiteral("arg")).toObject();
    QCOMPARE(closed.value(QStringLiteral("event")).toInt(), 2);
    QCOMPARE(closed.value(QStringLiteral("text")).toString(), QString());
    QCOMPARE(callOf(calls.at(2)), QStringLiteral("sendReport"));
    QCOMPARE(callOf(calls.last()), QStringLiteral("shutdown"));
    // Drops the three calls at the front and the shutdown at the end: of 6 calls, mid(3, 2) leaves
    // those at 3 and 4.
    const QList<QJsonObject> asks = calls.mid(3, calls.size() - 4);
    for (const QJsonObject &ask : asks)
        QVERIFY2(callOf(ask) == QLatin1String("isReportFinished"), qPrintable(described));

    if (ticketDelayMs < 0) {
        // The shutdown waited out the whole close report.
        const qint64 waitedMs = calls.last().value(QStringLiteral("ms")).toVariant().toLongLong() -
                                calls.at(2).value(QStringLiteral("ms")).toVariant().toLongLong();
        // Measured from sendReport to shutdown by the journal's own times. Only a lower bound is
        // checked, so a slow machine does not fail the test.
        QVERIFY2(waitedMs >= 2000, qPrintable(described));
    } else {
        // Reports that finish without delay take exactly two asks, which makes six calls in all.
        QCOMPARE(asks.size(), 2);
    }
}

QTEST_GUILESS_MAIN(ReportsEndToEndTest)
#include "tst_reports_end_to_end.moc"
