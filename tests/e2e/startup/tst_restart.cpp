// Exit code 773 asks for a fresh launcher: the old one reports its close,
// unloads its plugins, stops its log, lets go of the lock, starts the same
// executable without arguments and returns 0.

#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QtTest>

namespace {

constexpr int RestartExitCode = 773;

QSet<qint64> pidsIn(const QList<QJsonObject> &journal)
{
    QSet<qint64> pids;
    for (const QJsonObject &entry : journal)
        pids.insert(entry.value(QStringLiteral("pid")).toVariant().toLongLong());
    return pids;
}

// The environment a process was started with.
QMap<QString, QString> startingEnvironmentOf(qint64 pid)
{
    QMap<QString, QString> variables;
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return variables;
    const QList<QByteArray> entries = file.readAll().split('\0');
    for (const QByteArray &entry : entries) {
        const int equals = entry.indexOf('=');
        if (equals > 0)
            variables.insert(QString::fromLocal8Bit(entry.left(equals)),
                             QString::fromLocal8Bit(entry.mid(equals + 1)));
    }
    return variables;
}

} // namespace

class RestartTest : public QObject
{
    Q_OBJECT

private slots:
    void restartRunsAFreshPrimaryWithoutArguments();
    void remoteDebuggingPortOnlyWhenPositive_data();
    void remoteDebuggingPortOnlyWhenPositive();
};

void RestartTest::restartRunsAFreshPrimaryWithoutArguments()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // The statistics probe sees the close report; on its second run it ends
    // the new launcher with 0, once the old one has seen it serve.
    const QString probe = sandbox.addProbe(
        {{QStringLiteral("id"), PluginIds::statistics},
         {QStringLiteral("exitAfterStartMs"), 0},
         {QStringLiteral("exitCode"), RestartExitCode},
         {QStringLiteral("exitCodeOnLaterRuns"), 0},
         {QStringLiteral("laterRuns"), QJsonObject{{QStringLiteral("exitAfterStartMs"), 3000}}}});

    const LauncherRun run = sandbox.run({QStringLiteral("first"), QStringLiteral("second")});
    QVERIFY2(run.finished && !run.crashed, qPrintable(sandbox.describe(run)));
    QCOMPARE(run.exitCode, 0);

    QVERIFY2(sandbox.waitForJournalCall(probe, QStringLiteral("destroyed"), 2),
             qPrintable(sandbox.describe(run)));
    QVERIFY(sandbox.waitUntilNoLauncherRuns());

    // Two launchers, one after the other: the old one closed, unloaded and
    // freed its plugins before the new one loaded them, and the new one ran
    // the primary path (it started its plugins), so the lock was free.
    const QList<QJsonObject> journal = sandbox.journal(probe);
    const QSet<qint64> pids = pidsIn(journal);
    QCOMPARE(pids.size(), 2);
    const qint64 oldPid = run.pid;
    QVERIFY(pids.contains(oldPid));
    int lastOfOld = -1;
    int firstOfNew = -1;
    int closeReport = -1;
    for (int i = 0; i < journal.size(); ++i) {
        const QJsonObject &entry = journal.at(i);
        const bool ofOld = entry.value(QStringLiteral("pid")).toVariant().toLongLong() == oldPid;
        if (ofOld)
            lastOfOld = i;
        else if (firstOfNew < 0)
            firstOfNew = i;
        if (ofOld &&
            entry.value(QStringLiteral("call")).toString() == QLatin1String("sendLauncherEvent") &&
            entry.value(QStringLiteral("arg")).toObject().value(QStringLiteral("event")).toInt() ==
                2)
            closeReport = i;
    }
    QVERIFY(closeReport >= 0);
    QCOMPARE(journal.at(lastOfOld).value(QStringLiteral("call")).toString(),
             QStringLiteral("destroyed"));
    QVERIFY(lastOfOld < firstOfNew);
    const QStringList calls = ProbeFixture::callsOf(journal);
    QCOMPARE(calls.count(QStringLiteral("start")), 2);
    QCOMPARE(calls.count(QStringLiteral("shutdown")), 2);

    // The new launcher got no arguments: only the program is logged.
    const QList<LogLine> log = sandbox.logLines();
    const QStringList commands = messagesStartingWith(log, QStringLiteral("[app run cmd]: "));
    const QString program = sandbox.executablePath();
    QCOMPARE(commands,
             (QStringList{QStringLiteral("[app run cmd]:  \"%1 ; first ; second ; \"").arg(program),
                          QStringLiteral("[app run cmd]:  \"%1 ; \"").arg(program)}));
    // ...and it started after the old one's log had stopped.
    const QString webEngineTag = QStringLiteral("[QTWEBENGINEPROCESS_PATH]:");
    const int secondStart =
        indexOfMessage(log, webEngineTag, indexOfMessage(log, webEngineTag) + 1);
    QVERIFY(secondStart > indexOfMessage(log, QStringLiteral("[BOOT][P-Boot F]")));
    // Each process's last line says how it ended.
    QCOMPARE(messagesStartingWith(log, QStringLiteral("[LAUNCH] exit")),
             (QStringList{QStringLiteral("[LAUNCH] exit code 0, restarting; event loop code: 773"),
                          QStringLiteral("[LAUNCH] exit code: 0")}));
}

void RestartTest::remoteDebuggingPortOnlyWhenPositive_data()
{
    QTest::addColumn<QString>("configuredPort");
    QTest::addColumn<QString>("inherited"); // null: not set
    QTest::addColumn<QString>("expected");  // null: not set

    QTest::newRow("positive port") << QStringLiteral("9222") << QString() << QStringLiteral("9222");
    QTest::newRow("positive port replaces an inherited one")
        << QStringLiteral("9333") << QStringLiteral("1234") << QStringLiteral("9333");
    QTest::newRow("0 keeps the inherited value")
        << QStringLiteral("0") << QStringLiteral("1234") << QStringLiteral("1234");
    QTest::newRow("negative keeps the inherited value")
        << QStringLiteral("-5") << QStringLiteral("1234") << QStringLiteral("1234");
    QTest::newRow("not a number keeps the inherited value")
        << QStringLiteral("abc") << QStringLiteral("1234") << QStringLiteral("1234");
    QTest::newRow("0 without an inherited value sets nothing")
        << QStringLiteral("0") << QString() << QString();
}

void RestartTest::remoteDebuggingPortOnlyWhenPositive()
{
    QFETCH(QString, configuredPort);
    QFETCH(QString, inherited);
    QFETCH(QString, expected);

    // What the launcher sets for itself shows in the environment of the
    // launcher it restarts; that one keeps running until it is read.
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(sandbox.writeConfig({{QStringLiteral("DebuggingPort"), configuredPort}}));
    if (!inherited.isNull())
        sandbox.setEnvironmentVariable(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING"), inherited);
    const QString probe = sandbox.addProbe(
        {{QStringLiteral("exitAfterStartMs"), 0},
         {QStringLiteral("exitCode"), RestartExitCode},
         {QStringLiteral("laterRuns"), QJsonObject{{QStringLiteral("exitAfterStartMs"), 600000}}}});

    const LauncherRun run = sandbox.run();
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    QVERIFY(sandbox.waitForJournalCall(probe, QStringLiteral("start"), 2));
    const QList<qint64> running = sandbox.runningLauncherPids();
    QCOMPARE(running.size(), 1);

    const QMap<QString, QString> environment = startingEnvironmentOf(running.first());
    QCOMPARE(environment.value(QStringLiteral("QTWEBENGINEPROCESS_PATH")),
             QStringLiteral("OrvaneWeb.exe"));
    QCOMPARE(environment.contains(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING")),
             !expected.isNull());
    QCOMPARE(environment.value(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING")), expected);
}

QTEST_GUILESS_MAIN(RestartTest)
#include "tst_restart.moc"
