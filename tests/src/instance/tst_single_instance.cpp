// The instance lock as main meets it: the role each launch gets, and the
// look before the application object seeing the lock the lock step takes.

#include "LogCapture.h"
#include "SingleInstance.h"
#include "UnusableInstanceLock.h"

#include "olauncher/AppConfig.h"
#include "olauncher/OLauncher.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

Q_DECLARE_METATYPE(LaunchRole)

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roleFollowsTheLock_data();
    void roleFollowsTheLock();

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
};

void SingleInstanceTest::init()
{
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    QVERIFY(chmod(QFile::encodeName(m_runtime->path()).constData(), 0700) == 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_runtime->path() + QStringLiteral("/cache")));
}

void SingleInstanceTest::cleanup()
{
    m_runtime.reset();
}

void SingleInstanceTest::roleFollowsTheLock_data()
{
    QTest::addColumn<bool>("heldElsewhere");
    QTest::addColumn<bool>("folderUsable");
    QTest::addColumn<bool>("handOverExpected");
    QTest::addColumn<LaunchRole>("role");

    QTest::newRow("free") << false << true << false << LaunchRole::Primary;
    // The launcher the look saw has gone by the lock step.
    QTest::newRow("free, a hand-over expected")
        << false << true << true << LaunchRole::StartingAfresh;
    // A launch started in another's place does not look, and still hands over.
    QTest::newRow("held, no hand-over expected") << true << true << false << LaunchRole::Second;
    QTest::newRow("held, a hand-over expected") << true << true << true << LaunchRole::Second;
    QTest::newRow("no usable folder") << false << false << false << LaunchRole::LockUnusable;
    QTest::newRow("no usable folder, a hand-over expected")
        << false << false << true << LaunchRole::LockUnusable;
}

void SingleInstanceTest::roleFollowsTheLock()
{
    QFETCH(bool, heldElsewhere);
    QFETCH(bool, folderUsable);
    QFETCH(bool, handOverExpected);
    QFETCH(LaunchRole, role);

    if (!folderUsable) {
        // Neither the runtime folder (open to all) nor the cache's stand-in
        // (a file stands in its way) can hold a private lock.
        QVERIFY(chmod(QFile::encodeName(m_runtime->path()).constData(), 0777) == 0);
        QFile blocker(m_runtime->path() + QStringLiteral("/cache"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    // Another launcher's hold: a lock of its own on the lock's file, as the
    // kernel tells holders apart.
    const std::wstring lockName = OLauncher::instance()
                                      ->getAppConfigValue(AppConfig::InstanceLockName)
                                      .toString()
                                      .toStdWString();
    HANDLE other = nullptr;
    if (heldElsewhere) {
        other = takeInstanceLock(lockName.c_str()).handle;
        QVERIFY(other);
    }

    QCOMPARE(SingleInstance::anotherLauncherRuns(QCoreApplication::applicationDirPath()),
             heldElsewhere);
    LogCapture log;
    SingleInstance instance;
    QCOMPARE(instance.takeLock(handOverExpected), role);
    if (role == LaunchRole::LockUnusable) {
        QCOMPARE(instance.refuseUnusableLock(), UnusableLockExitCode);
        QVERIFY(log.contains(QStringLiteral("cannot be used")));
    } else {
        QVERIFY(!log.contains(QStringLiteral("cannot be used")));
    }
    // With the other hold gone, the lock is this launch's exactly when it is
    // to run a launcher or start one: a second launch keeps nobody out.
    CloseHandle(other);
    QCOMPARE(SingleInstance::anotherLauncherRuns(QCoreApplication::applicationDirPath()),
             role == LaunchRole::Primary || role == LaunchRole::StartingAfresh);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
