// How a launcher process ends, seen from outside: a termination signal ends
// it like a window close, and every process's log lines are framed by a
// line saying who it is and one saying how it ended.

#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"
#include "ProbedLauncher.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

constexpr int CloseEvent = 2;

// Command line, main window and statistics probes writing one journal.
struct Launcher : ProbedLauncher
{
    explicit Launcher(int ticketDelayMs = 0)
    {
        sandbox.addProbe({{"id", PluginIds::statistics},
                          {"offers", QJsonArray{"IBuriedpoint"}},
                          {"ticketDelayMs", ticketDelayMs},
                          {"journal", journalPath}});
    }

    bool closeReported() const
    {
        for (const QJsonObject &entry :
             ProbeFixture::callsNamed(journal(), QStringLiteral("sendLauncherEvent"))) {
            if (entry.value("arg").toObject().value("event").toInt() == CloseEvent)
                return true;
        }
        return false;
    }
};

} // namespace

class ProcessEndTest : public QObject
{
    Q_OBJECT

private slots:
    void signalEndsLikeAWindowClose_data();
    void signalEndsLikeAWindowClose();
    void secondSignalWhileClosingEndsAtOnce();
    void eachProcessSaysWhoItIsAndHowItEnded();
};

void ProcessEndTest::signalEndsLikeAWindowClose_data()
{
    QTest::addColumn<int>("signalNumber");
    // The test itself run with the signal ignored, as `nohup` or a script's
    // background job runs it: the launch must still be started as a
    // desktop starts it.
    QTest::addColumn<bool>("ignoredByTheTestRun");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("SIGHUP, the tests run under nohup") << int(SIGHUP) << true;
    QTest::newRow("SIGINT, the tests run in a script's background") << int(SIGINT) << true;
}

void ProcessEndTest::signalEndsLikeAWindowClose()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, ignoredByTheTestRun);
    Launcher launcher;
    const sighandler_t before = ::signal(signalNumber, ignoredByTheTestRun ? SIG_IGN : SIG_DFL);
    QProcess *primary = launcher.sandbox.start();
    ::signal(signalNumber, before);
    // Up: the launch is reported; a signal before that ends the start-up.
    QVERIFY(launcher.waitForCall(QStringLiteral("sendLauncherEvent")));
    QVERIFY(QFileInfo::exists(launcher.socketPath()));

    QCOMPARE(::kill(pid_t(primary->processId()), signalNumber), 0);
    const LauncherRun run = launcher.sandbox.waitForExit(primary);

    QVERIFY2(run.finished && !run.crashed && run.exitCode == 0,
             qPrintable(launcher.sandbox.describe(run)));
    QVERIFY(launcher.closeReported());
    const QStringList calls = ProbeFixture::callsOf(launcher.journal());
    QCOMPARE(calls.count(QStringLiteral("shutdown")), 3);
    QVERIFY(!QFileInfo::exists(launcher.socketPath()));
    const QList<LogLine> log = launcher.sandbox.logLines();
    QVERIFY(!log.isEmpty());
    QCOMPARE(log.last().message, QStringLiteral("[LAUNCH] exit code: 0"));
}

void ProcessEndTest::secondSignalWhileClosingEndsAtOnce()
{
    // Reports that never finish: the close waits its whole bound.
    Launcher launcher(-1);
    QProcess *primary = launcher.sandbox.start();
    // Up: the launch is reported; a signal before that ends the start-up.
    QVERIFY(launcher.waitForCall(QStringLiteral("sendLauncherEvent")));

    QCOMPARE(::kill(pid_t(primary->processId()), SIGTERM), 0);
    QVERIFY(LauncherSandbox::waitFor([&] { return launcher.closeReported(); }));
    QCOMPARE(::kill(pid_t(primary->processId()), SIGTERM), 0);
    const LauncherRun run = launcher.sandbox.waitForExit(primary);

    QVERIFY2(run.finished && run.crashed, qPrintable(launcher.sandbox.describe(run)));
    // Ended inside the close report's wait, before any plugin was shut down.
    QCOMPARE(ProbeFixture::callsOf(launcher.journal()).count(QStringLiteral("shutdown")), 0);
}

void ProcessEndTest::eachProcessSaysWhoItIsAndHowItEnded()
{
    Launcher launcher;
    QProcess *primary = launcher.sandbox.start();
    QVERIFY(launcher.waitForCall(QStringLiteral("onHostReady")));
    const LauncherRun second = launcher.sandbox.run({QStringLiteral("link")});
    QVERIFY2(second.finished && second.exitCode == 0,
             qPrintable(launcher.sandbox.describe(second)));
    QCOMPARE(::kill(pid_t(primary->processId()), SIGTERM), 0);
    const LauncherRun first = launcher.sandbox.waitForExit(primary);
    QVERIFY2(first.finished && first.exitCode == 0, qPrintable(launcher.sandbox.describe(first)));

    const QList<LogLine> log = launcher.sandbox.logLines();
    const QString tag = QStringLiteral("[LAUNCH]");
    const QStringList banners = messagesStartingWith(log, tag + QStringLiteral(" \"Orvane "));
    QCOMPARE(banners.size(), 2);
    const QString qt = QStringLiteral("Qt ") + QString::fromLatin1(qVersion());
    const QList<QPair<qint64, QString>> expected{{first.pid, QStringLiteral("primary launch")},
                                                 {second.pid, QStringLiteral("second launch")}};
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(banners.at(i).contains(QStringLiteral("pid %1, ").arg(expected.at(i).first)),
                 qPrintable(banners.at(i)));
        QVERIFY2(banners.at(i).contains(expected.at(i).second), qPrintable(banners.at(i)));
        QVERIFY2(banners.at(i).contains(qt), qPrintable(banners.at(i)));
    }
    // Right after the lock decision, outside the start-up's fixed lines.
    for (int at = indexOfMessage(log, tag + QStringLiteral(" \"Orvane ")); at >= 0;
         at = indexOfMessage(log, tag + QStringLiteral(" \"Orvane "), at + 1)) {
        QVERIFY(at > 0);
        QVERIFY(log.at(at - 1).message.startsWith(QStringLiteral("[BOOT]:[main]")));
    }
    QCOMPARE(messagesStartingWith(log, QStringLiteral("[LAUNCH] exit")),
             (QStringList{"[LAUNCH] exit code: 0", "[LAUNCH] exit code: 0"}));
    QCOMPARE(log.last().message, QStringLiteral("[LAUNCH] exit code: 0"));
}

QTEST_GUILESS_MAIN(ProcessEndTest)
#include "tst_process_end.moc"
