// Command forwarding seen from outside: real launcher processes, a probe
// command-line plugin that journals what reaches it, and the real socket.

#include "CommandFrames.h"
#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"
#include "ProbedLauncher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLocalSocket>
#include <QProcess>
#include <QTextCodec>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString HandleCall = QStringLiteral("handleCommandLine");

// Keeps the order of the journal. An entry without an argument gives an empty string, so the list
// is as long as the entries.
QStringList argsOf(const QList<QJsonObject> &entries)
{
    QStringList args;
    for (const QJsonObject &entry : entries)
        args << entry.value(QStringLiteral("arg")).toString();
    return args;
}

// How many lines of the sandbox's log hold `text`.
int logCount(const LauncherSandbox &sandbox, const QString &text)
{
    return messagesContaining(sandbox.logLines(), text).size();
}

} // namespace

// Most tests follow one path: start a primary, launch a second process that hands its arguments
// over the socket and exits, then read the journal of the probe plugin to see what arrived, in
// which process and in which order. Each test has its own sandbox, so lock, socket, log and
// journal are never shared between tests.
class ForwardingEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondLaunchForwardsItsArguments_data();
    void secondLaunchForwardsItsArguments();
    void bytesThatAreNotUtf8ArriveReplaced();
    void secondLaunchRunsOnlyTheCommonStepsAndExits();
    void primaryHandlesItsOwnArgumentsFirst();
    void secondLaunchesAtOnce_data();
    void secondLaunchesAtOnce();
    void secondLaunchWaitsForSlowPrimary();
    void secondLaunchOutwaitsConnectionsHeldOpen();
    void nextLaunchAfterKilledPrimaryServes();
    void brokenClientsAreDroppedOthersServed_data();
    void brokenClientsAreDroppedOthersServed();
    void secondLaunchWithoutServer_data();
    void secondLaunchWithoutServer();
    void linkDuringCloseGoesToTheNextLauncher();
    void secondLaunchWithoutHandlerSaysSo_data();
    void secondLaunchWithoutHandlerSaysSo();
};

void ForwardingEndToEndTest::initTestCase()
{
    // Arguments handed to QProcess reach the launcher as UTF-8 bytes.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

void ForwardingEndToEndTest::secondLaunchForwardsItsArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("a b c") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"};
    QTest::newRow("no arguments") << QStringList{} << QStringList{};
    // The plus sign stays a plus, as this is not form encoding. %FF is no valid UTF-8 and arrives
    // as the replacement character U+FFFD. The empty argument at the end must arrive as one and
    // not be dropped.
    QTest::newRow("percent decoding")
        << QStringList{"%41", "a%20b", "a+b", "caf%C3%A9", "x%FFy", "ovr://game?id=7&x=y", ""}
        << QStringList{"A",
                       "a b",
                       "a+b",
                       QStringLiteral("caf\u00e9"),
                       QStringLiteral("x\ufffdy"),
                       "ovr://game?id=7&x=y",
                       ""};
    // Decoded once, by the sender: the primary must not decode it again.
    QTest::newRow("escaped percent sign") << QStringList{"%2541"} << QStringList{"%41"};
}

void ForwardingEndToEndTest::secondLaunchForwardsItsArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    ProbedLauncher launcher;
    QVERIFY(launcher.startPrimary());

    const LauncherRun second = launcher.sandbox.run(arguments);
    QVERIFY2(second.finished && second.exitCode == 0,
             qPrintable(launcher.sandbox.describe(second)));

    // Acknowledged means queued in the primary; the handler runs next.
    QVERIFY(launcher.waitForCalls(HandleCall, expected.size()));
    const QList<QJsonObject> handled = launcher.handledCalls();
    QCOMPARE(argsOf(handled), expected);
    // No argument in the table holds this word, so finding it would mean that something else, such
    // as the program's own path, was sent along.
    for (const QJsonObject &entry : handled)
        QVERIFY(!entry.value("arg").toString().contains(QStringLiteral("orvane")));
}

void ForwardingEndToEndTest::bytesThatAreNotUtf8ArriveReplaced()
{
    ProbedLauncher launcher;
    QVERIFY(launcher.startPrimary());

    // QProcess only passes valid text; the shell hands over the raw byte.
    QProcess second;
    // The launch goes through a shell and not through the sandbox's start, so environment and
    // working folder are set by hand; otherwise it would look for a primary outside the sandbox.
    second.setProcessEnvironment(launcher.sandbox.environment());
    second.setWorkingDirectory(launcher.sandbox.root());
    // The path after the script becomes $0, and exec puts the launcher in the shell's place, so
    // the exit code is the launcher's own. printf turns octal 377 into the byte FF, which is never
    // valid in UTF-8, and 303 251 into C3 A9, the valid form of an accented e.
    second.start(QStringLiteral("/bin/sh"),
                 {"-c", "exec \"$0\" \"$(printf 'x\\377y')\" \"$(printf 'caf\\303\\251')\"",
                  launcher.sandbox.executablePath()});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);

    QVERIFY(launcher.waitForCalls(HandleCall, 2));
    // Only the broken byte is replaced; the valid character beside it arrives unchanged.
    QCOMPARE(launcher.handled(),
             (QStringList{QStringLiteral("x\ufffdy"), QStringLiteral("caf\u00e9")}));
}

void ForwardingEndToEndTest::secondLaunchRunsOnlyTheCommonStepsAndExits()
{
    ProbedLauncher launcher;
    QProcess *primary = launcher.startPrimary();
    QVERIFY(primary);
    // Taken before the second launch, because both processes write to the same log and only an
    // increase would show that the second one went through plugin steps.
    const int pluginLinesBefore =
        logCount(launcher.sandbox, QStringLiteral("[BOOT][P-"));
    // Guards the comparison below: if the log text ever changed, both counts would be zero and
    // agree without proving anything.
    QVERIFY(pluginLinesBefore > 0);
    // Marks that only the second launch's common start-up steps can renew,
    // and a cache file that only the primary path would clear.
    const QString pathKey = QStringLiteral("Launcher/ExecutablePath");
    QVERIFY(launcher.sandbox.setRegistryValue(pathKey, QStringLiteral("moved")));
    const QString cacheFile =
        launcher.sandbox.cacheHome() + QStringLiteral("/orvane/webcache/kept");
    QVERIFY(QDir().mkpath(QFileInfo(cacheFile).absolutePath()));
    QFile cache(cacheFile);
    QVERIFY(cache.open(QIODevice::WriteOnly));
    cache.close();

    const LauncherRun second = launcher.sandbox.run({QStringLiteral("one")});
    QVERIFY2(second.finished && second.exitCode == 0,
             qPrintable(launcher.sandbox.describe(second)));

    // The launch has ended by now, so its log lines are all written and the counts can no longer
    // change through it.
    QCOMPARE(logCount(launcher.sandbox, QStringLiteral("[BOOT][P-")),
             pluginLinesBefore);
    // One line from each launch, which shows that the second did run the common part and did not
    // stop before it.
    QCOMPARE(
        logCount(launcher.sandbox, QStringLiteral("[BOOT]:[main]")), 2);
    // "moved" is gone, so the second launch has stored its real path again.
    QCOMPARE(launcher.sandbox.registryValue(pathKey).toString(),
             QDir::toNativeSeparators(launcher.sandbox.executablePath()));
    // The one line is the primary's; a second would mean that the forwarding launch started an
    // agent of its own.
    QCOMPARE(
        logCount(launcher.sandbox, QStringLiteral("[AGENT] started")),
        1);
    QVERIFY2(QFile::exists(cacheFile), "the second launch cleared the web cache");
    for (const QJsonObject &entry : launcher.journal())
        QVERIFY2(entry.value("pid").toVariant().toLongLong() != second.pid,
                 "the second launch loaded a plugin");
    // Handled by the primary, inside its event loop.
    QVERIFY(launcher.waitForCalls(HandleCall, 1));
    const QList<QJsonObject> handled = launcher.handledCalls();
    QCOMPARE(handled.size(), 1);
    QCOMPARE(handled.first().value("pid").toVariant().toLongLong(), primary->processId());
    // The probe notes 1 when the event loop is running. Compare the primary's own arguments in the
    // next test, which are handled before it and give 0.
    QCOMPARE(handled.first().value("loop").toInt(), 1);
}

void ForwardingEndToEndTest::primaryHandlesItsOwnArgumentsFirst()
{
    ProbedLauncher launcher;
    QVERIFY(launcher.startPrimary({"first", "second%21"}));

    const QList<QJsonObject> journal = launcher.journal();
    const QStringList calls = ProbeFixture::callsOf(journal);
    const int hostReady = calls.indexOf(QStringLiteral("onHostReady"));
    const QList<QJsonObject> handled = ProbeFixture::callsNamed(journal, HandleCall);
    // The primary's own arguments go through the same percent decoding as forwarded ones: %21
    // becomes an exclamation mark.
    QCOMPARE(argsOf(handled), (QStringList{"first", "second!"}));
    // The last handled argument must come before the host is reported ready. Were that report
    // missing, its index would be -1 and the check would fail.
    QVERIFY(calls.lastIndexOf(HandleCall) < hostReady);
    QVERIFY(calls.indexOf(QStringLiteral("start")) < calls.indexOf(HandleCall));
    for (const QJsonObject &entry : handled)
        QCOMPARE(entry.value("loop").toInt(), 0);
}

void ForwardingEndToEndTest::secondLaunchesAtOnce_data()
{
    QTest::addColumn<int>("launches");
    QTest::newRow("fifty") << 50;
    // Far more than the server keeps open at once: the rest wait their turn.
    QTest::newRow("three hundred") << 300;
}

void ForwardingEndToEndTest::secondLaunchesAtOnce()
{
    QFETCH(int, launches);
#ifdef __SANITIZE_ADDRESS__
    // Each sanitized launcher takes tens of MiB: three hundred at once would
    // take more memory than a test machine has. The ordinary build runs it.
    if (launches > 100)
        QSKIP("too many sanitized launchers at once for the machine's memory");
#endif
    ProbedLauncher launcher;
    QVERIFY(launcher.startPrimary());

    // All launches are started before any is waited for, so that they really compete for the
    // server.
    QList<QProcess *> seconds;
    for (int i = 0; i < launches; ++i) {
        // Each argument carries its sender and its place: launch 7 sends 7-0, 7-1 and 7-2. The
        // check below relies on this form.
        seconds << launcher.sandbox.start({QStringLiteral("%1-0").arg(i),
                                           QStringLiteral("%1-1").arg(i),
                                           QStringLiteral("%1-2").arg(i)});
    }
    for (QProcess *second : qAsConst(seconds)) {
        // The long limit covers the launches that have to queue; exit code 0 means that the
        // primary took the arguments.
        const LauncherRun run = launcher.sandbox.waitForExit(second, 300000);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(launcher.sandbox.describe(run)));
    }

    QVERIFY(launcher.waitForCalls(HandleCall, launches * 3, 300000));
    const QStringList handled = launcher.handled();
    QCOMPARE(handled.size(), launches * 3);
    QHash<QString, int> next;
    for (const QString &arg : handled) {
        const QStringList parts = arg.split(QLatin1Char('-'));
        // A sender not seen before starts at 0. The order 7-0, 9-0, 7-1 passes, since launches may
        // mix, but 7-1 before 7-0 compares 1 with 0 and fails. Lost or doubled arguments break the
        // count in the same way.
        QCOMPARE(parts.at(1).toInt(), next[parts.at(0)]++);
    }
    // Makes sure that every launch got through, and that no argument came under an unknown sender.
    QCOMPARE(next.size(), launches);
}

void ForwardingEndToEndTest::secondLaunchWaitsForSlowPrimary()
{
    // The probe sleeps for two seconds in init, which opens a gap between taking the lock and
    // serving the socket.
    ProbedLauncher launcher({{"initSleepMs", 2000}});
    // Started directly, since the test needs the primary while it is still starting, not once it
    // is ready.
    QProcess *primary = launcher.sandbox.start();
    // The lock is taken before the plugins load; the server comes after init.
    QVERIFY(launcher.waitForCalls(QStringLiteral("setup"), 1));

    const LauncherRun second = launcher.sandbox.run({QStringLiteral("early")});
    QVERIFY2(second.finished && second.exitCode == 0,
             qPrintable(launcher.sandbox.describe(second)));

    QVERIFY(launcher.waitForCalls(HandleCall, 1));
    const QList<QJsonObject> handled = launcher.handledCalls();
    QCOMPARE(argsOf(handled), QStringList{"early"});
    // The early launch waited for the slow primary and did not become one itself.
    QCOMPARE(handled.first().value("pid").toVariant().toLongLong(), primary->processId());
}

// A local process holding every connection the server keeps open: a second
// launch waits in the listen queue until those, idle while it waits, are
// cut, then is served within its ForwardTimeoutMs; the log says why.
void ForwardingEndToEndTest::secondLaunchOutwaitsConnectionsHeldOpen()
{
    ProbedLauncher launcher;
    QVERIFY(launcher.startPrimary());
    // Sockets cannot be copied or moved, so the vector holds pointers. They stay open until the
    // test returns, and the server has to cut them by itself.
    std::vector<std::unique_ptr<QLocalSocket>> held;
    // These connections send nothing; 64 of them are enough to bring the server to its cap, as the
    // log message awaited below confirms.
    for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<QLocalSocket>());
        held.back()->connectToServer(launcher.sandbox.runtimeDirectory() +
                                     QStringLiteral("/orvane/orvane-commands"));
        QVERIFY(held.back()->waitForConnected(10000));
    }
    // The second launch may start only after this message. Before it there could still be a free
    // place, and the launch would be served without waiting.
    QVERIFY(launcher.sandbox.waitForLogMessage(QStringLiteral("at its connection cap")));

    QElapsedTimer waited;
    waited.start();
    const LauncherRun second = launcher.sandbox.run({QStringLiteral("held up")});
    // The time is only reported; a check on it would depend on the machine's speed.
    qInfo("second launch behind 64 held connections took %lld ms", waited.elapsed());
    QVERIFY2(second.finished && second.exitCode == 0,
             qPrintable(launcher.sandbox.describe(second)));
    QVERIFY(launcher.waitForCalls(HandleCall, 1));
    QCOMPARE(launcher.handled(), QStringList{"held up"});
    QVERIFY(logCount(launcher.sandbox, QStringLiteral("idle while other connections wait")) > 0);
}

void ForwardingEndToEndTest::nextLaunchAfterKilledPrimaryServes()
{
    ProbedLauncher launcher;
    QProcess *killed = launcher.startPrimary();
    QVERIFY(killed);
    // The killed process cannot clean up: the system frees its lock, but its socket file stays in
    // the folder, and the next launcher has to get past it.
    const LauncherRun dead = launcher.sandbox.kill(killed);
    QVERIFY(dead.crashed);

    QProcess *primary = launcher.sandbox.start({QStringLiteral("own")});
    // Both primaries write to the same journal, so the first report is the killed one's and the
    // second belongs to the new launcher.
    QVERIFY(launcher.waitForCalls(QStringLiteral("onHostReady"), 2));
    const LauncherRun second = launcher.sandbox.run({QStringLiteral("forwarded")});
    QVERIFY2(second.finished && second.exitCode == 0,
             qPrintable(launcher.sandbox.describe(second)));

    QVERIFY(launcher.waitForCalls(HandleCall, 2));
    const QList<QJsonObject> handled = launcher.handledCalls();
    // The new primary's own argument comes first, since it is handled during start-up, before
    // anything can be forwarded.
    QCOMPARE(argsOf(handled), (QStringList{"own", "forwarded"}));
    for (const QJsonObject &entry : handled)
        QCOMPARE(entry.value("pid").toVariant().toLongLong(), primary->processId());
}

void ForwardingEndToEndTest::brokenClientsAreDroppedOthersServed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("warning");
    // The header announces 2 MiB but only 1024 bytes follow, so the server has to refuse on the
    // announced size and not after reading it all.
    QTest::newRow("oversized") << CommandFrames::header(2 * 1024 * 1024) + QByteArray(1024, 'x')
                               << "message too large";
    // 100 bytes are announced and 11 sent before the connection closes.
    QTest::newRow("cut frame") << CommandFrames::header(100) + "only a part"
                               << "middle of a frame";
    // The length is given because the data begins with a zero byte; without it QByteArray would
    // stop there and be empty.
    QTest::newRow("garbage") << QByteArray("\x00\x01garbage\xff", 11) << "not a frame";
}

void ForwardingEndToEndTest::brokenClientsAreDroppedOthersServed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, warning);
    ProbedLauncher launcher;
    QVERIFY(launcher.startPrimary());

    QLocalSocket raw;
    raw.connectToServer(launcher.sandbox.runtimeDirectory() +
                        QStringLiteral("/orvane/orvane-commands"));
    QVERIFY(raw.waitForConnected(10000));
    raw.write(bytes);
    // The bytes must be on their way before the connection closes, or the server might see an
    // empty client instead of a broken one.
    QVERIFY(raw.waitForBytesWritten(10000));
    raw.disconnectFromServer();

    // Waiting here makes sure that the server has dealt with the broken client before the good one
    // arrives.
    QVERIFY(launcher.sandbox.waitForLogMessage(warning));
    const LauncherRun second = launcher.sandbox.run({QStringLiteral("after")});
    QVERIFY2(second.finished && second.exitCode == 0,
             qPrintable(launcher.sandbox.describe(second)));
    QVERIFY(launcher.waitForCalls(HandleCall, 1));
    QCOMPARE(launcher.handled(), QStringList{"after"});
    // Exactly one drop: the good launch that followed was not cut off along with the broken
    // client.
    QCOMPARE(logCount(launcher.sandbox, QStringLiteral("command connection dropped")),
             1);
}

void ForwardingEndToEndTest::secondLaunchWithoutServer_data()
{
    QTest::addColumn<bool>("lockComesFree");
    QTest::addColumn<bool>("newLauncherDies");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    // Decoded once by the second launch; the new launcher must get the same.
    const QStringList arguments{"a%2541", "b"};
    QTest::newRow("launcher hangs: the arguments are lost, and it says so")
        << false << false << arguments << QStringList();
    QTest::newRow("launcher goes away: a new one takes the arguments")
        << true << false << arguments << QStringList{"a%41", "b"};
    QTest::newRow("launcher goes away: a new one starts without arguments")
        << true << false << QStringList() << QStringList();
    // Text that reads as options of the new process once decoded stays text.
    QTest::newRow("launcher goes away: arguments that read as options stay arguments")
        << true << false
        << QStringList{"%2Dplatform", "minimal", "%2Dreverse", "orvane://library?kept"}
        << QStringList{"-platform", "minimal", "-reverse", "orvane://library?kept"};
    QTest::newRow("launcher goes away, the new one dies starting: lost, and it says so")
        << true << true << arguments << QStringList();
}

void ForwardingEndToEndTest::secondLaunchWithoutServer()
{
    QFETCH(bool, lockComesFree);
    QFETCH(bool, newLauncherDies);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    // Only for the last row: the probe ends its process with code 3 during init, so the new
    // launcher dies before it can serve.
    const QJsonObject diesStarting{{"failIn", "init"}, {"failBy", "exit"}, {"failExitCode", 3}};
    ProbedLauncher launcher(newLauncherDies ? diesStarting : QJsonObject());
    // Shortens the wait for a server that never comes. It has to be written before the launch that
    // reads it.
    QVERIFY(launcher.sandbox.writeConfig(
        {{QStringLiteral("ForwardTimeoutMs"), QStringLiteral("3000")}}));

    // This test holds the lock and serves nothing, like a primary that hangs.
    const QString privateDir = launcher.sandbox.runtimeDirectory() + QStringLiteral("/orvane");
    // Made with 0700, because the launcher refuses a private folder that is open to others and
    // would then look for the lock elsewhere.
    QVERIFY(mkdir(QFile::encodeName(privateDir).constData(), 0700) == 0);
    // O_CLOEXEC matters: a lock from flock belongs to the open file, so a child process that
    // inherited the descriptor would keep it locked after the close below.
    const int lock =
        open(QFile::encodeName(privateDir + QStringLiteral("/orvane-instance.lock")).constData(),
             O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(lock >= 0);
    QCOMPARE(flock(lock, LOCK_EX | LOCK_NB), 0);

    QProcess *second = launcher.sandbox.start(arguments);
    // The lock is let go only once the launch says that it is waiting. Any earlier, it could find
    // the lock free and become the primary itself.
    if (lockComesFree) {
        QVERIFY(
            launcher.sandbox.waitForLogMessage(QStringLiteral("waiting for the command server")));
        close(lock);
    }
    const LauncherRun run = launcher.sandbox.waitForExit(second);
    // In the hanging case the lock stays held until the launch has ended, so that it never gets a
    // chance to take over.
    if (!lockComesFree)
        close(lock);
    QVERIFY2(run.finished && !run.crashed, qPrintable(launcher.sandbox.describe(run)));

    // Checked first, because in this row the lock comes free as well and the checks for a working
    // new launcher further down would not fit.
    if (newLauncherDies) {
        QVERIFY2(run.exitCode != 0, qPrintable(launcher.sandbox.describe(run)));
        QVERIFY(launcher.sandbox.waitForLogMessage(QStringLiteral("ended before it took")));
        QVERIFY(launcher.sandbox.waitForLogMessage(QStringLiteral("arguments lost")));
        QVERIFY(launcher.handledCalls().isEmpty());
        return;
    }
    if (!lockComesFree) {
        QVERIFY2(run.exitCode != 0, qPrintable(launcher.sandbox.describe(run)));
        QVERIFY(launcher.sandbox.waitForLogMessage(QStringLiteral("arguments lost")));
        // The whole journal is empty, not just the handled calls: while the lock was held, no
        // process got as far as loading plugins.
        QVERIFY(launcher.journal().isEmpty());
        return;
    }
    QCOMPARE(run.exitCode, 0);
    // A new primary: the second launch handed it the arguments once it served.
    QVERIFY(launcher.waitForCalls(QStringLiteral("onHostReady"), 1));
    const QList<QJsonObject> ready =
        ProbeFixture::callsNamed(launcher.journal(), QStringLiteral("onHostReady"));
    const qint64 newPrimary = ready.first().value("pid").toVariant().toLongLong();
    // The launch that gave up waiting did not turn into the primary; it started another process
    // and then ended.
    QVERIFY(newPrimary != run.pid);
    const QList<QJsonObject> handled = launcher.handledCalls();
    // For the row without arguments both lists are empty, yet the hand-over is still logged once,
    // as checked next.
    QCOMPARE(argsOf(handled), expected);
    QCOMPARE(
        logCount(launcher.sandbox, QStringLiteral("it took the arguments")),
        1);
    for (const QJsonObject &entry : handled)
        QCOMPARE(entry.value("pid").toVariant().toLongLong(), newPrimary);
}

// The launcher stops taking commands when its event loop ends: a link sent
// while it closes is not acknowledged and then lost with its window, but
// served by the launcher started after it.
void ForwardingEndToEndTest::linkDuringCloseGoesToTheNextLauncher()
{
    ProbedLauncher launcher;
    // Close reports that never finish keep the old launcher closing a while.
    launcher.sandbox.addProbe({{"id", PluginIds::statistics},
                               {"offers", QJsonArray{"IBuriedpoint"}},
                               {"ticketDelayMs", -1},
                               {"journal", launcher.journalPath}});
    QProcess *closing = launcher.startPrimary();
    QVERIFY(closing);
    const qint64 closingPid = closing->processId();

    // SIGTERM asks the launcher to close in its normal way; a hard kill would leave no closing
    // phase to test. The leading colons pick the system call.
    QCOMPARE(::kill(pid_t(closingPid), SIGTERM), 0);
    // The late launch must fall into the closing phase, so the test waits for these calls from the
    // closing launcher before it goes on.
    QVERIFY(launcher.waitForCalls(QStringLiteral("sendLauncherEvent"), 2));
    const LauncherRun second = launcher.sandbox.run({QStringLiteral("late link")});
    QVERIFY2(second.finished && second.exitCode == 0,
             qPrintable(launcher.sandbox.describe(second)));

    QVERIFY(launcher.waitForCalls(HandleCall, 1));
    const QList<QJsonObject> handled = launcher.handledCalls();
    QCOMPARE(argsOf(handled), QStringList{"late link"});
    // The handler is neither the closing launcher nor the launch that brought the link, so it must
    // be a third process, started to take the link over.
    const qint64 handler = handled.first().value("pid").toVariant().toLongLong();
    QVERIFY(handler != closingPid);
    QVERIFY(handler != second.pid);
}

void ForwardingEndToEndTest::secondLaunchWithoutHandlerSaysSo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // Code 4 sets "arrived, but nobody handles it" apart from success. Without arguments nothing
    // is lost, so that launch still ends with 0.
    QTest::newRow("a link nobody handles") << QStringList{"orvane://library"} << 4;
    QTest::newRow("no arguments: nothing to handle") << QStringList() << 0;
}

// A launcher without the command-line plugin takes links and drops them: the
// launch that brought one must not say it arrived.
void ForwardingEndToEndTest::secondLaunchWithoutHandlerSaysSo()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    // A plain sandbox is used here so that the test itself decides which probes exist: the only
    // one offers the main window, and no probe takes the command line.
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString journal = sandbox.root() + QStringLiteral("/calls.journal");
    sandbox.addProbe({{"id", PluginIds::mainWindow},
                      {"offers", QJsonArray{"IMainWindow"}},
                      {"journal", journal}});
    sandbox.start();
    // Waits until the primary is ready, so that the launch below reaches a running server and the
    // result does not hang on start-up timing.
    QVERIFY(LauncherSandbox::waitFor([&] {
        return !ProbeFixture::callsNamed(ProbeFixture::readJournal(journal),
                                         QStringLiteral("onHostReady"))
                    .isEmpty();
    }));

    const LauncherRun second = sandbox.run(arguments);
    QVERIFY2(second.finished && !second.crashed, qPrintable(sandbox.describe(second)));
    QCOMPARE(second.exitCode, exitCode);
    // A launch that brought a link is told of the missing handler once; one without arguments must
    // not raise a false alarm in the log.
    QCOMPARE(
        logCount(sandbox, QStringLiteral("no command-line handler")),
        exitCode ? 1 : 0);
}

QTEST_GUILESS_MAIN(ForwardingEndToEndTest)
#include "tst_forwarding_e2e.moc"
