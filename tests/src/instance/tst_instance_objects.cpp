/*
 * Runs OServer and OClient against local sockets in a temporary folder, which init() puts into
 * XDG_RUNTIME_DIR before a test creates either object. The server tests judge by the socket file
 * on disk; the client tests judge by the captured log, and one also by what a listening server
 * receives.
 */
#include "LogCapture.h"
#include "OClient.h"
#include "OServer.h"

#include "olauncher/OLauncher.h"
#include "olauncher/OVRLocalServer.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// OClient and OServer around their IPC objects: the first name wins, and
// a destroyed owner lets its IPC object go.
class InstanceObjectsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void serverKeepsItsFirstName();
    void destroyedServerReleasesTheSocket();
    void clientKeepsItsFirstName();
    void sendAllWithoutConnectionIsHarmless();

private:
    // Has to match the place where the server creates its socket, or the checks for a missing file
    // would pass for nothing.
    QString socketPath(const QString &name) const
    {
        return m_runtime->path() + QStringLiteral("/orvane/") + name;
    }

    std::unique_ptr<QTemporaryDir> m_runtime;
};

void InstanceObjectsTest::init()
{
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    // Set on the shared launcher object, which cleanup() does not reset, so the value outlasts the
    // test.
    OLauncher::instance()->setAppconfigValue(AppConfig::ForwardTimeoutMs, 200);
}

void InstanceObjectsTest::cleanup()
{
    m_runtime.reset();
}

void InstanceObjectsTest::serverKeepsItsFirstName()
{
    OServer server(nullptr);
    server.listen(QStringLiteral("first"));
    server.listen(QStringLiteral("second"));

    // Shows that listening works at all; without it the next check would also pass for a server
    // that never started.
    QVERIFY(QFileInfo::exists(socketPath(QStringLiteral("first"))));
    QVERIFY(!QFileInfo::exists(socketPath(QStringLiteral("second"))));
}

void InstanceObjectsTest::destroyedServerReleasesTheSocket()
{
    auto *server = new OServer(nullptr);
    server->listen(QStringLiteral("first"));
    QVERIFY(QFileInfo::exists(socketPath(QStringLiteral("first"))));

    delete server;
    // No event loop runs here, so an object released with deleteLater() would linger. This
    // delivers such pending deletions for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!QFileInfo::exists(socketPath(QStringLiteral("first"))));
}

void InstanceObjectsTest::clientKeepsItsFirstName()
{
    LogCapture log;
    OVRLocalServer second;
    QStringList received;
    connect(&second, &OVRLocalServer::sig_receive, this,
            [&](const QString &message) { received << message; });
    // Only the second name has a server, so a client that changed over to it would be found out by
    // the messages arriving.
    second.launch(QStringLiteral("second"));

    OClient client(nullptr);
    client.connectTo(QStringLiteral("first"));
    client.connectTo(QStringLiteral("second"));
    client.sendAll({QStringLiteral("a"), QStringLiteral("b")});

    // Lets events run for 200 ms; without that the list would be empty merely because nothing had
    // been delivered yet.
    QTest::qWait(200);
    QVERIFY(received.isEmpty());
    // Two messages were sent, but the loss is logged once.
    QCOMPARE(log.count(QStringLiteral("messages are dropped")), 1);
}

void InstanceObjectsTest::sendAllWithoutConnectionIsHarmless()
{
    LogCapture log;
    OClient client(nullptr);
    client.sendAll({QStringLiteral("a")});
    QVERIFY(log.contains(QStringLiteral("not forwarded")));
}

QTEST_GUILESS_MAIN(InstanceObjectsTest)
#include "tst_instance_objects.moc"
