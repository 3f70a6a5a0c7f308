// A hostile or broken local process on the command socket: the running
// launcher keeps serving legitimate second launches within their bound.

#include "CommandFrames.h"
#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"
#include "ProbedLauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

struct Launcher : ProbedLauncher
{
    // Raw connections that send `bytes` and stay open.
    bool openRaw(std::vector<std::unique_ptr<QLocalSocket>> *sockets, int count,
                 const QByteArray &bytes = QByteArray())
    {
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QLocalSocket>();
            socket->connectToServer(socketPath());
            if (!socket->waitForConnected(10000))
                return false;
            if (!bytes.isEmpty()) {
                socket->write(bytes);
                socket->waitForBytesWritten(10000);
            }
            sockets->push_back(std::move(socket));
        }
        return true;
    }

    // Second launches one after the other; each must deliver (exit 0).
    bool forward(int launches, QString *failure)
    {
        for (int i = 0; i < launches; ++i) {
            const LauncherRun run =
                sandbox.run({QStringLiteral("%1-0").arg(i), QStringLiteral("%1-1").arg(i)});
            if (!run.finished || run.exitCode != 0) {
                *failure = sandbox.describe(run);
                return false;
            }
        }
        return true;
    }
};

QStringList expectedArguments(int launches)
{
    QStringList args;
    for (int i = 0; i < launches; ++i)
        args << QStringLiteral("%1-0").arg(i) << QStringLiteral("%1-1").arg(i);
    return args;
}

} // namespace

class CommandSocketFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void hostileClientsLeaveSecondLaunchesServed();
    void descriptorShortageKeepsTheSocket();
};

void CommandSocketFaultsTest::hostileClientsLeaveSecondLaunchesServed()
{
    Launcher launcher;
    QProcess *primary = launcher.startPrimary();
    QVERIFY(primary);

    std::vector<std::unique_ptr<QLocalSocket>> hostile;
    QVERIFY(launcher.openRaw(&hostile, 1, QByteArray("GET / HTTP/1.1\r\n\r\n")));
    QVERIFY(launcher.openRaw(&hostile, 1, CommandFrames::header(0xffffffffu) + "x"));
    QVERIFY(launcher.openRaw(&hostile, 1, CommandFrames::header(64) + "never completed"));
    QVERIFY(launcher.openRaw(&hostile, 1, CommandFrames::header(4) + "\xc3\x28\xff\xfe"));
    QVERIFY(launcher.openRaw(&hostile, 300));

    QString failure;
    QVERIFY2(launcher.forward(5, &failure), qPrintable(failure));
    QVERIFY(LauncherSandbox::waitFor([&] { return launcher.handled().size() >= 10; }));
    QCOMPARE(launcher.handled(), expectedArguments(5));
    QVERIFY(QFileInfo::exists(launcher.socketPath()));
    QCOMPARE(primary->state(), QProcess::Running);
}

// Descriptors running out make accept fail: the socket file must stay, and
// forwarding work again once the connections are gone.
void CommandSocketFaultsTest::descriptorShortageKeepsTheSocket()
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer runtime checks an object's type through a pipe it opens;
    // in a launcher with no descriptor left it cannot, and reports sound Qt
    // objects as broken. The ordinary build runs this test.
    QSKIP("needs descriptors the sanitizer runtime would take");
#endif
    Launcher launcher;
    QProcess *primary = launcher.startPrimary();
    QVERIFY(primary);
    const pid_t pid = pid_t(primary->processId());

    const int openNow =
        QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System).size();
    QVERIFY(openNow > 0);
    rlimit tight = {};
    QCOMPARE(prlimit(pid, RLIMIT_NOFILE, nullptr, &tight), 0);
    tight.rlim_cur = rlim_t(openNow + 8);
    QCOMPARE(prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);

    std::vector<std::unique_ptr<QLocalSocket>> idle;
    QVERIFY(launcher.openRaw(&idle, 60));
    QVERIFY(launcher.sandbox.waitForLogMessage(QStringLiteral("cannot accept")));
    QTest::qWait(500);
    QVERIFY(QFileInfo::exists(launcher.socketPath()));
    idle.clear();

    QString failure;
    QVERIFY2(launcher.forward(2, &failure), qPrintable(failure));
    QVERIFY(LauncherSandbox::waitFor([&] { return launcher.handled().size() >= 4; }));
    QCOMPARE(launcher.handled(), expectedArguments(2));
    QVERIFY(QFileInfo::exists(launcher.socketPath()));
}

QTEST_GUILESS_MAIN(CommandSocketFaultsTest)
#include "tst_command_socket_faults.moc"
