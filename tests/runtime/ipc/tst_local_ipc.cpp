#include "CommandFrames.h"
#include "LogCapture.h"

#include "olauncher/OLauncher.h"
#include "olauncher/OVRLocalClient.h"
#include "olauncher/OVRLocalServer.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A socket file nobody listens on, as a killed launcher leaves it.
bool leaveStaleSocket(const QString &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return bound && QFileInfo::exists(path);
}

// Runs a client on a thread of its own, as a second launch runs beside the
// launcher; the test thread meanwhile spins the server's event loop.
std::unique_ptr<QThread> startClient(const QString &serverName, const QStringList &messages,
                                     QStringList *undelivered = nullptr)
{
    std::unique_ptr<QThread> thread(QThread::create([serverName, messages, undelivered] {
        OVRLocalClient client;
        client.launch(serverName);
        for (const QString &message : messages)
            client.sendSync(message);
        if (undelivered)
            *undelivered = client.undeliveredMessages();
    }));
    thread->start();
    return thread;
}

// The most memory the process has held (VmHWM), in KiB.
qint64 peakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The peak only grows; reset it so a later reading measures from here.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

class LocalIpcTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void messagesArriveInClientOrder_data();
    void messagesArriveInClientOrder();
    void manyClientProcessesAreAllServed();
    void receiverSpinningAnEventLoopKeepsOrder();
    void slowReceiverIsNotTakenForStalledPeer();
    void busyReceiverLosesNoMessage_data();
    void busyReceiverLosesNoMessage();
    void unfinishedFrameIsDroppedAtItsDeadline_data();
    void unfinishedFrameIsDroppedAtItsDeadline();
    void connectionsBeyondTheCapWaitAndAreServed();
    void connectionsHeldOpenDelayLaunchesBoundedly();
    void descriptorShortageKeepsTheSocket();
    void closeHandsOnWhatWasAcknowledgedAndRefusesTheRest();
    void clientStopsWaitingWhenToldTo();
    void brokenConnectionIsDroppedOthersServed_data();
    void brokenConnectionIsDroppedOthersServed();
    void clientWaitsForServerToListen_data();
    void clientWaitsForServerToListen();
    void clientGivesUpWithoutServer();
    void sendReturnsWhenServerStopsAnswering_data();
    void sendReturnsWhenServerStopsAnswering();
    void unsafeServerNameIsRefused_data();
    void unsafeServerNameIsRefused();
    void otherUserIsRefused();
    void floodWaitsForRoomAndLaterCommandsStayPrompt();
    void messagesWithoutReceiverAreAnsweredSo();

private:
    QString serverName() const { return QStringLiteral("commands"); }
    QString socketPath() const { return m_runtime->path() + QStringLiteral("/orvane/commands"); }
    // The socket's folder as the runtime makes it, for servers the test
    // makes itself or stale sockets it leaves before any server runs.
    bool makePrivateFolder() const
    {
        const QString folder = m_runtime->path() + QStringLiteral("/orvane");
        return QDir().mkpath(folder) &&
               QFile::setPermissions(folder,
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Serves the test's command name, keeping every message it hands on.
    void listen(OVRLocalServer &server, QStringList &received)
    {
        connect(&server, &OVRLocalServer::sig_receive, this,
                [&received](const QString &message) { received << message; });
        server.launch(serverName());
    }
    void setTimeoutMs(int ms)
    {
        OLauncher::instance()->setAppconfigValue(AppConfig::ForwardTimeoutMs, ms);
    }

    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<QThread> m_client;
};

void LocalIpcTest::init()
{
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    setTimeoutMs(10000);
}

void LocalIpcTest::cleanup()
{
    if (m_client) {
        QVERIFY(m_client->wait(20000));
        m_client.reset();
    }
    m_runtime.reset();
}

void LocalIpcTest::messagesArriveInClientOrder_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("three") << QStringList{"a", "b", "c"};
    QTest::newRow("none") << QStringList{};
    QTest::newRow("empty message kept") << QStringList{"", "x", ""};
    QTest::newRow("non-ASCII and byte-order mark")
        << QStringList{QStringLiteral("caf\u00e9 \u6e38\u620f"), QStringLiteral("\ufeffstart"),
                       QString(QChar::ReplacementCharacter)};
    QTest::newRow("largest allowed message")
        << QStringList{QString(1024 * 1024, QLatin1Char('x')), QStringLiteral("after")};
}

void LocalIpcTest::messagesArriveInClientOrder()
{
    QFETCH(QStringList, messages);
    OVRLocalServer server;
    QStringList received;
    bool offGuiThread = false;
    connect(&server, &OVRLocalServer::sig_receive, this, [&](const QString &message) {
        offGuiThread |= QThread::currentThread() != qApp->thread();
        received << message;
    });
    server.launch(serverName());

    m_client = startClient(serverName(), messages);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->isFinished(), 20000);

    // Acknowledged means queued for this thread: nothing is lost on the way.
    QTRY_COMPARE_WITH_TIMEOUT(received, messages, 20000);
    QVERIFY(!offGuiThread);
}

void LocalIpcTest::manyClientProcessesAreAllServed()
{
    OVRLocalServer server;
    QStringList received;
    listen(server, received);

    const int clients = 20;
    const int perClient = 5;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int c = 0; c < clients; ++c) {
        QStringList arguments{serverName(), QStringLiteral("10000")};
        for (int m = 0; m < perClient; ++m)
            arguments << QStringLiteral("%1:%2").arg(c).arg(m);
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/ipc_forward_client"),
                       arguments);
        processes.push_back(std::move(process));
    }
    for (auto &process : processes) {
        QTRY_VERIFY_WITH_TIMEOUT(process->state() == QProcess::NotRunning, 60000);
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
    }

    QTRY_COMPARE_WITH_TIMEOUT(received.size(), clients * perClient, 20000);
    QHash<QString, int> nextOfClient;
    for (const QString &message : qAsConst(received)) {
        const QStringList parts = message.split(QLatin1Char(':'));
        QCOMPARE(parts.at(1).toInt(), nextOfClient[parts.at(0)]++);
    }
    QCOMPARE(nextOfClient.size(), clients);
}

// A command-line handler may open a dialog, i.e. spin a nested event loop,
// while more of the same client's frames come in.
void LocalIpcTest::receiverSpinningAnEventLoopKeepsOrder()
{
    OVRLocalServer server;
    QStringList received;
    int depth = 0;
    int deepest = 0;
    connect(&server, &OVRLocalServer::sig_receive, this, [&](const QString &message) {
        deepest = qMax(deepest, ++depth);
        received << message;
        if (message == QLatin1String("1")) {
            QEventLoop dialog;
            QTimer::singleShot(500, &dialog, &QEventLoop::quit);
            dialog.exec();
        }
        --depth;
    });
    server.launch(serverName());

    const QString path = socketPath();
    m_client.reset(QThread::create([path] {
        QLocalSocket raw;
        raw.connectToServer(path);
        if (!raw.waitForConnected(5000))
            return;
        raw.write(CommandFrames::frame("1"));
        raw.waitForBytesWritten(5000);
        QThread::msleep(150);
        // ... and leaves while the first is still being handled.
        raw.write(CommandFrames::frame("2") + CommandFrames::frame("3"));
        raw.waitForBytesWritten(5000);
        raw.disconnectFromServer();
    }));
    m_client->start();
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3, 20000);

    QCOMPARE(received, (QStringList{"1", "2", "3"}));
    QCOMPARE(deepest, 1);
}

// The idle bound of a cut frame must not run on while the receiver holds
// the message that completed it.
void LocalIpcTest::slowReceiverIsNotTakenForStalledPeer()
{
    const int longerThanStallBoundMs = 6000;
    OVRLocalServer server;
    QStringList received;
    connect(&server, &OVRLocalServer::sig_receive, this, [&](const QString &message) {
        received << message;
        QEventLoop dialog;
        QTimer::singleShot(longerThanStallBoundMs, &dialog, &QEventLoop::quit);
        dialog.exec();
    });
    server.launch(serverName());

    const QString path = socketPath();
    bool acknowledged = false;
    m_client.reset(QThread::create([path, &acknowledged] {
        QLocalSocket raw;
        raw.connectToServer(path);
        if (!raw.waitForConnected(5000))
            return;
        const QByteArray whole = CommandFrames::frame("in two parts");
        raw.write(whole.left(10));
        raw.waitForBytesWritten(5000);
        QThread::msleep(100);
        raw.write(whole.mid(10));
        raw.waitForBytesWritten(5000);
        while (raw.bytesAvailable() < 1 && raw.waitForReadyRead(15000)) {
        }
        acknowledged = raw.bytesAvailable() == 1;
    }));
    m_client->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_client->isFinished(), 20000);
    QVERIFY(m_client->wait(5000));

    QTRY_COMPARE_WITH_TIMEOUT(received, QStringList{"in two parts"}, 10000);
    QVERIFY(acknowledged);
}

void LocalIpcTest::busyReceiverLosesNoMessage_data()
{
    QTest::addColumn<bool>("blocksThread");
    QTest::newRow("dialog spinning an event loop") << false;
    QTest::newRow("GUI thread blocked") << true;
}

// A handler that holds a message far longer than the sender waits for an
// acknowledgement (a dialog, or a GUI thread starved by a burst of starting
// processes) must not cost the messages behind it.
void LocalIpcTest::busyReceiverLosesNoMessage()
{
    QFETCH(bool, blocksThread);
    const int senderWaitMs = 500;
    setTimeoutMs(senderWaitMs);
    OVRLocalServer server;
    QStringList received;
    connect(&server, &OVRLocalServer::sig_receive, this, [&](const QString &message) {
        received << message;
        if (received.size() != 1)
            return;
        if (blocksThread) {
            QThread::msleep(4 * senderWaitMs);
            return;
        }
        QEventLoop dialog;
        QTimer::singleShot(3 * senderWaitMs, &dialog, &QEventLoop::quit);
        dialog.exec();
    });
    server.launch(serverName());

    LogCapture log;
    const QStringList messages{"a", "b", "c"};
    QStringList undelivered{"not reported"};
    m_client = startClient(serverName(), messages, &undelivered);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3, 20000);
    QVERIFY(m_client->wait(20000));

    QCOMPARE(received, messages);
    QCOMPARE(undelivered, QStringList());
    QCOMPARE(log.count(QStringLiteral("did not acknowledge")), 0);
}

void LocalIpcTest::unfinishedFrameIsDroppedAtItsDeadline_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<bool>("trickles");
    QTest::addColumn<QString>("warning");
    QTest::newRow("one byte at a time, never complete")
        << CommandFrames::header(1000) << true << "frame cut short";
    QTest::newRow("silent after a good frame") << CommandFrames::frame("ok") << false << "idle";
    QTest::newRow("silent from the start") << QByteArray() << false << "idle";
}

// However slowly the bytes come, a frame has a few seconds to complete; a
// connection that sends nothing is no different.
void LocalIpcTest::unfinishedFrameIsDroppedAtItsDeadline()
{
    QFETCH(QByteArray, first);
    QFETCH(bool, trickles);
    QFETCH(QString, warning);
    LogCapture log;
    OVRLocalServer server;
    QStringList received;
    listen(server, received);

    const QString path = socketPath();
    std::atomic<qint64> openMs{-1};
    m_client.reset(QThread::create([path, first, trickles, &openMs] {
        QElapsedTimer open;
        open.start();
        QLocalSocket raw;
        raw.connectToServer(path);
        if (!raw.waitForConnected(5000))
            return;
        raw.write(first);
        raw.waitForBytesWritten(5000);
        while (raw.state() == QLocalSocket::ConnectedState && open.elapsed() < 30000) {
            raw.waitForReadyRead(300);
            raw.readAll();
            if (trickles && raw.state() == QLocalSocket::ConnectedState) {
                raw.write("x");
                raw.waitForBytesWritten(1000);
            }
        }
        openMs = open.elapsed();
    }));
    m_client->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_client->isFinished(), 40000);

    QVERIFY2(openMs >= 0 && openMs < 20000, qPrintable(QString::number(openMs)));
    QVERIFY(log.contains(warning));
    QCOMPARE(received, first == CommandFrames::frame("ok") ? QStringList{"ok"} : QStringList());
}

// A local process holding idle connections neither exhausts the server nor
// locks a second launch out.
// A burst of launches: more connections at once than the server keeps open.
// The ones beyond its cap wait in the listen queue and are served in turn;
// none is accepted only to be dropped.
void LocalIpcTest::connectionsBeyondTheCapWaitAndAreServed()
{
    LogCapture log;
    OVRLocalServer server;
    QStringList received;
    listen(server, received);

    // All connected before any sends, as a burst of processes would be.
    const int connections = 150;
    std::vector<std::unique_ptr<QLocalSocket>> sockets;
    int acknowledged = 0;
    for (int i = 0; i < connections; ++i) {
        sockets.push_back(std::make_unique<QLocalSocket>());
        QLocalSocket *socket = sockets.back().get();
        socket->connectToServer(socketPath());
        QVERIFY(socket->waitForConnected(5000));
        connect(socket, &QLocalSocket::readyRead, this, [socket, &acknowledged] {
            if (socket->read(1) == QByteArray(1, '\x06')) {
                ++acknowledged;
                // A second launch leaves once its message is acknowledged.
                socket->disconnectFromServer();
            }
        });
    }
    for (int i = 0; i < connections; ++i)
        sockets.at(size_t(i))->write(CommandFrames::frame(QByteArray::number(i)));

    QTRY_COMPARE_WITH_TIMEOUT(acknowledged, connections, 30000);
    QCOMPARE(received.size(), connections);
    QCOMPARE(log.count(QStringLiteral("command connection dropped")), 0);
    QVERIFY(log.contains(QStringLiteral("at its connection cap")));
}

// A local process holding the server's every connection open: a launch
// waits until those, idle while it waits, are cut, well within its own
// bound, and the log says why.
void LocalIpcTest::connectionsHeldOpenDelayLaunchesBoundedly()
{
    LogCapture log;
    OVRLocalServer server;
    QStringList received;
    listen(server, received);

    std::vector<std::unique_ptr<QLocalSocket>> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<QLocalSocket>());
        held.back()->connectToServer(socketPath());
        QVERIFY(held.back()->waitForConnected(5000));
    }
    QStringList undelivered;
    m_client = startClient(serverName(), {QStringLiteral("wanted")}, &undelivered);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->isFinished(), 20000);
    QVERIFY2(undelivered.isEmpty(), qPrintable(log.lines().join('\n')));
    QTRY_COMPARE_WITH_TIMEOUT(received, QStringList{"wanted"}, 10000);

    QVERIFY(log.contains(QStringLiteral("at its connection cap")));
    // As many as it took to make room; the rest end at their own deadline.
    QVERIFY(log.contains(QStringLiteral("dropped, idle while other connections wait")));
}

// Out of descriptors, accept fails; the server must keep its socket (file
// included) and serve again once descriptors are free.
void LocalIpcTest::descriptorShortageKeepsTheSocket()
{
    LogCapture log;
    OVRLocalServer server;
    QStringList received;
    listen(server, received);

    rlimit original = {};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &original), 0);
    const int openNow = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size();
    rlimit tight = original;
    tight.rlim_cur = rlim_t(openNow + 6);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);

    // Another process holds the connections, so only the server runs short.
    int release[2];
    QCOMPARE(pipe(release), 0);
    const QByteArray path = QFile::encodeName(socketPath());
    const pid_t holder = fork();
    if (holder == 0) {
        for (int i = 0; i < 40; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
            ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        }
        char byte;
        ssize_t got = read(release[0], &byte, 1);
        _exit(got == 1 ? 0 : 1);
    }
    QVERIFY(holder > 0);
    const bool ranShort =
        QTest::qWaitFor([&] { return log.contains(QStringLiteral("cannot accept")); }, 10000);
    QTest::qWait(500);
    const bool socketKept = QFileInfo::exists(socketPath());

    QCOMPARE(write(release[1], "x", 1), ssize_t(1));
    int status = 0;
    QCOMPARE(waitpid(holder, &status, 0), holder);
    close(release[0]);
    close(release[1]);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &original), 0);

    QVERIFY(ranShort);
    QVERIFY(socketKept);
    m_client = startClient(serverName(), {QStringLiteral("after")});
    QTRY_VERIFY_WITH_TIMEOUT(m_client->isFinished(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(received, QStringList{"after"}, 10000);
}

// At the end of the event loop: what was acknowledged is handed on, even
// when the receiver's thread had no time for it yet; later senders find no
// server and are told so.
void LocalIpcTest::closeHandsOnWhatWasAcknowledgedAndRefusesTheRest()
{
    OVRLocalServer server;
    QStringList received;
    listen(server, received);

    QStringList undelivered{"not reported"};
    m_client = startClient(serverName(), {"a", "b", "c"}, &undelivered);
    // No event processed here: every message waits in this thread's queue.
    QVERIFY(m_client->wait(20000));
    QCOMPARE(undelivered, QStringList());
    QVERIFY(received.isEmpty());

    server.close();
    QCOMPARE(received, (QStringList{"a", "b", "c"}));
    QVERIFY(!QFileInfo::exists(socketPath()));

    setTimeoutMs(300);
    m_client = startClient(serverName(), {"late"}, &undelivered);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->isFinished(), 10000);
    QCOMPARE(undelivered, QStringList{"late"});
    QCOMPARE(received.size(), 3);
}

void LocalIpcTest::clientStopsWaitingWhenToldTo()
{
    setTimeoutMs(60000);
    int asked = 0;
    OVRLocalClient::setGiveUpCheck([&asked] { return ++asked >= 3; });
    QElapsedTimer elapsed;
    elapsed.start();
    OVRLocalClient client;
    client.launch(serverName());
    client.sendSync(QStringLiteral("one"));
    client.sendSync(QStringLiteral("two"));
    OVRLocalClient::setGiveUpCheck({});

    QCOMPARE(asked, 3);
    QVERIFY(elapsed.elapsed() < 20000);
    QCOMPARE(client.undeliveredMessages(), (QStringList{"one", "two"}));
}

void LocalIpcTest::brokenConnectionIsDroppedOthersServed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("peerLeaves");
    QTest::addColumn<QStringList>("deliveredFirst");
    QTest::addColumn<QString>("warning");

    QTest::newRow("oversized") << CommandFrames::header(1024 * 1024 + 1) + QByteArray(4096, 'x')
                               << false << QStringList{} << "message too large";
    QTest::newRow("garbage") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false << QStringList{}
                             << "bytes that are not a frame";
    QTest::newRow("garbage after a good frame")
        << CommandFrames::frame("first") + "\x01\x02garbage" << false << QStringList{"first"}
        << "bytes that are not a frame";
    QTest::newRow("not UTF-8") << CommandFrames::frame("\xff\xfe") << false << QStringList{}
                               << "not UTF-8";
    QTest::newRow("peer leaves mid-frame")
        << CommandFrames::header(10) + "abc" << true << QStringList{} << "middle of a frame";
    QTest::newRow("frame stalls") << CommandFrames::header(10) + "abc" << false << QStringList{}
                                  << "frame cut short";
}

void LocalIpcTest::brokenConnectionIsDroppedOthersServed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, peerLeaves);
    QFETCH(QStringList, deliveredFirst);
    QFETCH(QString, warning);

    LogCapture log;
    OVRLocalServer server;
    QStringList received;
    listen(server, received);

    QLocalSocket raw;
    raw.connectToServer(socketPath());
    QVERIFY(raw.waitForConnected(5000));
    raw.write(bytes);
    QVERIFY(raw.flush());
    if (peerLeaves)
        raw.disconnectFromServer();

    // Served while the broken connection is still open, or just dropped.
    m_client = startClient(serverName(), {QStringLiteral("later"), QStringLiteral("client")});
    QTRY_VERIFY_WITH_TIMEOUT(m_client->isFinished(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(received.mid(received.size() - 2), (QStringList{"later", "client"}),
                              10000);

    QTRY_VERIFY_WITH_TIMEOUT(log.contains(warning), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(raw.state(), QLocalSocket::UnconnectedState, 5000);
    QCOMPARE(received.mid(0, received.size() - 2), deliveredFirst);
    QCOMPARE(log.count(QStringLiteral("command connection dropped")), 1);
}

void LocalIpcTest::clientWaitsForServerToListen_data()
{
    QTest::addColumn<bool>("staleSocket");
    QTest::newRow("no socket yet") << false;
    QTest::newRow("socket left by a killed launcher") << true;
}

void LocalIpcTest::clientWaitsForServerToListen()
{
    QFETCH(bool, staleSocket);
    QVERIFY(makePrivateFolder());
    if (staleSocket)
        QVERIFY(leaveStaleSocket(socketPath()));

    const QStringList messages{"early", "bird"};
    m_client = startClient(serverName(), messages);
    QTest::qWait(400);
    QVERIFY(!m_client->isFinished());

    OVRLocalServer server;
    QStringList received;
    listen(server, received);

    QTRY_VERIFY_WITH_TIMEOUT(m_client->isFinished(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(received, messages, 10000);
}

void LocalIpcTest::clientGivesUpWithoutServer()
{
    LogCapture log;
    setTimeoutMs(300);
    OVRLocalClient client;

    QElapsedTimer elapsed;
    elapsed.start();
    client.launch(serverName());
    QVERIFY(elapsed.elapsed() >= 300);
    QVERIFY(elapsed.elapsed() < 5000);
    QVERIFY(log.contains(QStringLiteral("giving up")));

    client.sendSync(QStringLiteral("lost"));
    client.sendSync(QStringLiteral("lost too"));
    QCOMPARE(log.count(QStringLiteral("messages are dropped")), 1);
}

void LocalIpcTest::sendReturnsWhenServerStopsAnswering_data()
{
    QTest::addColumn<bool>("serverCloses");
    QTest::newRow("server never acknowledges") << false;
    QTest::newRow("server goes away mid-way") << true;
}

void LocalIpcTest::sendReturnsWhenServerStopsAnswering()
{
    QFETCH(bool, serverCloses);
    LogCapture log;
    setTimeoutMs(500);

    QVERIFY(makePrivateFolder());
    QLocalServer silent;
    QVERIFY(silent.listen(socketPath()));
    connect(&silent, &QLocalServer::newConnection, this, [&] {
        QLocalSocket *socket = silent.nextPendingConnection();
        if (serverCloses)
            connect(socket, &QLocalSocket::readyRead, socket, &QLocalSocket::abort);
    });

    QStringList undelivered;
    m_client =
        startClient(serverName(), {QStringLiteral("one"), QStringLiteral("two")}, &undelivered);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->isFinished(), 10000);
    QVERIFY(m_client->wait(5000));
    QCOMPARE(log.count(QStringLiteral("did not acknowledge")), 1);
    QCOMPARE(log.count(QStringLiteral("messages are dropped")), 1);
    QCOMPARE(undelivered, (QStringList{"one", "two"}));
}

void LocalIpcTest::unsafeServerNameIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("path") << QStringLiteral("../commands");
    QTest::newRow("parent folder") << QStringLiteral("..");
    QTest::newRow("this folder") << QStringLiteral(".");
    QTest::newRow("empty") << QString();
}

void LocalIpcTest::unsafeServerNameIsRefused()
{
    QFETCH(QString, name);
    LogCapture log;

    OVRLocalServer server;
    server.launch(name);
    QCOMPARE(log.count(QStringLiteral("not a plain file name")), 1);
    QVERIFY(!QFileInfo::exists(m_runtime->path() + QStringLiteral("/commands")));

    // The client does not wait for a server that can never be there.
    QElapsedTimer elapsed;
    elapsed.start();
    OVRLocalClient client;
    client.launch(name);
    QVERIFY(elapsed.elapsed() < 5000);
    QCOMPARE(log.count(QStringLiteral("not a plain file name")), 2);
}

void LocalIpcTest::otherUserIsRefused()
{
    if (geteuid() != 0)
        QSKIP("needs root to connect as another user");
    LogCapture log;
    OVRLocalServer server;
    QStringList received;
    listen(server, received);

    // Open the way to the socket so that only the peer check stands between.
    const QString privateDir = m_runtime->path() + QStringLiteral("/orvane");
    QCOMPARE(chmod(QFile::encodeName(m_runtime->path()).constData(), 0711), 0);
    QCOMPARE(chmod(QFile::encodeName(privateDir).constData(), 0711), 0);
    QCOMPARE(chmod(QFile::encodeName(socketPath()).constData(), 0777), 0);

    const QByteArray path = QFile::encodeName(socketPath());
    const QByteArray message = CommandFrames::frame("intruder");
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(5);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            _exit(4);
        // The server may refuse the connection before the message is out:
        // unacknowledged all the same.
        if (send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) != message.size())
            _exit(3);
        pollfd readable = {fd, POLLIN, 0};
        char ack = 0;
        const bool acknowledged = poll(&readable, 1, 10000) == 1 && read(fd, &ack, 1) == 1;
        _exit(acknowledged ? 0 : 3);
    }
    QVERIFY(child > 0);

    int status = 0;
    bool reaped = false;
    QTRY_VERIFY_WITH_TIMEOUT(reaped || (reaped = waitpid(child, &status, WNOHANG) == child), 15000);
    QCOMPARE(chmod(QFile::encodeName(privateDir).constData(), 0700), 0);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 3);
    QVERIFY(log.contains(QStringLiteral("peer is another user")));
    QVERIFY(received.isEmpty());

    m_client = startClient(serverName(), {QStringLiteral("owner")});
    QTRY_VERIFY_WITH_TIMEOUT(m_client->isFinished(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(received, QStringList{"owner"}, 10000);
}


// One client sends 1 MiB messages for 10 s to a launcher that handles them
// more slowly than they come: the server takes them only as room is made,
// the client waits meanwhile, and the launcher does not grow. A command sent
// once the flood is over waits only for the little queued before it.
void LocalIpcTest::floodWaitsForRoomAndLaterCommandsStayPrompt()
{
    // What the queue, a frame being read and its text may hold at once, with
    // a margin for the allocator; the sanitizer also keeps freed memory (its
    // quarantine, 256 MiB) before it reuses it, and shadows what is in use.
    qint64 boundKiB = 64 * 1024;
#if defined(__SANITIZE_ADDRESS__)
    boundKiB += 320 * 1024;
#endif
    const int handlingMs = 20;
    OVRLocalServer server;
    int flooded = 0;
    QElapsedTimer sinceLinkSent;
    qint64 linkHandledAfterMs = -1;
    connect(&server, &OVRLocalServer::sig_receive, this, [&](const QString &message) {
        if (message == QLatin1String("link")) {
            linkHandledAfterMs = sinceLinkSent.elapsed();
            return;
        }
        ++flooded;
        QThread::msleep(handlingMs);
    });
    server.launch(serverName());
    QTest::qWait(100);
    resetPeakMemory();
    const qint64 restingKiB = peakMemoryKiB();
    QVERIFY(restingKiB > 0);

    QProcess flood;
    flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    flood.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ipc_forward_client"),
                {QStringLiteral("--flood"), serverName(), QStringLiteral("10000"),
                 QString::number(1024 * 1024)});
    QTRY_VERIFY_WITH_TIMEOUT(flood.state() == QProcess::NotRunning, 60000);
    QCOMPARE(flood.exitStatus(), QProcess::NormalExit);
    QCOMPARE(flood.exitCode(), 0);

    sinceLinkSent.start();
    m_client = startClient(serverName(), {QStringLiteral("link")});
    QTRY_VERIFY_WITH_TIMEOUT(linkHandledAfterMs >= 0, 20000);
    const qint64 grownKiB = peakMemoryKiB() - restingKiB;
    qInfo() << "flood: handled" << flooded << "messages; grew KiB:" << grownKiB
            << "; the later command handled after ms:" << linkHandledAfterMs;
    QVERIFY(flooded > 0);
    QVERIFY2(grownKiB < boundKiB, qPrintable(QString::number(grownKiB)));
    QVERIFY2(linkHandledAfterMs < 1000, qPrintable(QString::number(linkHandledAfterMs)));
}

// A launcher without a command-line handler takes nothing, and says so: the
// sender learns that its messages arrived and went nowhere.
void LocalIpcTest::messagesWithoutReceiverAreAnsweredSo()
{
    OVRLocalServer server;
    server.setReceiverMissing(true);
    QStringList received;
    listen(server, received);

    std::atomic<int> unhandled{-1};
    QStringList undelivered{QStringLiteral("not reported")};
    m_client.reset(QThread::create([this, &unhandled, &undelivered] {
        OVRLocalClient client;
        client.launch(serverName());
        client.sendSync(QStringLiteral("a"));
        client.sendSync(QStringLiteral("b"));
        undelivered = client.undeliveredMessages();
        unhandled = client.unhandledCount();
    }));
    m_client->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_client->isFinished(), 20000);

    QCOMPARE(unhandled.load(), 2);
    QCOMPARE(undelivered, QStringList());
    QTest::qWait(50);
    QCOMPARE(received, QStringList());
}

QTEST_GUILESS_MAIN(LocalIpcTest)
#include "tst_local_ipc.moc"
