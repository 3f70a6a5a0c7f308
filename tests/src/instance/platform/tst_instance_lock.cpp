// The instance lock across real processes: only a lock held by another live
// process makes a second instance.

#include "platform/InstanceMutex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

constexpr int WaitMs = 30000;

QString lockHolderPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/lock_holder");
}

HANDLE takeLock(const QString &name)
{
    return CreateMutexW(nullptr, true, name.toStdWString().c_str());
}

// Starts the helper; returns the error code it printed, or -1.
long startHolder(QProcess &holder, const QString &name, const QStringList &extra = {})
{
    holder.start(lockHolderPath(), QStringList{name} + extra);
    if (!holder.waitForStarted(WaitMs))
        return -1;
    while (!holder.canReadLine()) {
        if (!holder.waitForReadyRead(WaitMs))
            return -1;
    }
    bool ok = false;
    const long code = holder.readLine().trimmed().toLong(&ok);
    return ok ? code : -1;
}

void stopHolder(QProcess &holder)
{
    holder.closeWriteChannel();
    if (!holder.waitForFinished(WaitMs))
        holder.kill();
    holder.waitForFinished(WaitMs);
}

} // namespace

class InstanceLockTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstLockSucceedsSecondProcessFindsItHeld();
    void closingTheHandleReleasesTheLock();
    void lockIsReleasedWhenItsHolderIsKilled();
    void lockDoesNotLeakIntoAnotherProgram();
    void aWaitingSecondLaunchDoesNotKeepTheLock();
    void namesStayInsideThePrivateFolder_data();
    void namesStayInsideThePrivateFolder();
    void whichNamesShareALock_data();
    void whichNamesShareALock();
    void refusedPrivateFolderMovesTheLockAside();
    void noPrivateFolderCountsAsPrimary();
    void lookAheadSeesTheHolderAndTakesNothing();
    void lookAheadFollowsAFolderMovedAside();

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
};

void InstanceLockTest::init()
{
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    QVERIFY(chmod(QFile::encodeName(m_runtime->path()).constData(), 0700) == 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_runtime->path() + QStringLiteral("/cache")));
}

void InstanceLockTest::cleanup()
{
    m_runtime.reset();
}

void InstanceLockTest::firstLockSucceedsSecondProcessFindsItHeld()
{
    const HANDLE mine = takeLock(QStringLiteral("launcher"));
    QVERIFY(mine);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);

    QProcess other;
    QCOMPARE(startHolder(other, QStringLiteral("launcher")), long(ERROR_ALREADY_EXISTS));
    stopHolder(other);

    // Another name is another lock.
    QProcess unrelated;
    QCOMPARE(startHolder(unrelated, QStringLiteral("other-launcher")), long(ERROR_SUCCESS));
    stopHolder(unrelated);
    CloseHandle(mine);
}

void InstanceLockTest::closingTheHandleReleasesTheLock()
{
    QProcess holder;
    QCOMPARE(startHolder(holder, QStringLiteral("launcher")), long(ERROR_SUCCESS));
    stopHolder(holder);

    const HANDLE mine = takeLock(QStringLiteral("launcher"));
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    QVERIFY(CloseHandle(mine));

    QProcess next;
    QCOMPARE(startHolder(next, QStringLiteral("launcher")), long(ERROR_SUCCESS));
    stopHolder(next);
}

void InstanceLockTest::lockIsReleasedWhenItsHolderIsKilled()
{
    QProcess holder;
    QCOMPARE(startHolder(holder, QStringLiteral("launcher")), long(ERROR_SUCCESS));
    holder.kill();
    QVERIFY(holder.waitForFinished(WaitMs));

    const HANDLE mine = takeLock(QStringLiteral("launcher"));
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    CloseHandle(mine);
}

void InstanceLockTest::lockDoesNotLeakIntoAnotherProgram()
{
    // The holder takes the lock and then becomes `sleep`: the descriptor is
    // closed on exec, so the lock is free although the process lives on.
    QProcess holder;
    QCOMPARE(startHolder(holder, QStringLiteral("launcher"), {QStringLiteral("exec")}),
             long(ERROR_SUCCESS));
    const auto lockIsFree = [] {
        const HANDLE probe = takeLock(QStringLiteral("launcher"));
        const bool free = GetLastError() == ERROR_SUCCESS;
        CloseHandle(probe);
        return free;
    };
    // exec follows the printed line at once; wait for it to have happened.
    QTRY_VERIFY_WITH_TIMEOUT(lockIsFree(), WaitMs);
    QCOMPARE(holder.state(), QProcess::Running);
    holder.kill();
    holder.waitForFinished(WaitMs);

    // ...and likewise a child started while the lock is held does not keep
    // it once this process lets go.
    const HANDLE mine = takeLock(QStringLiteral("launcher"));
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    QVERIFY(child.waitForStarted(WaitMs));
    CloseHandle(mine);
    QVERIFY(lockIsFree());
    child.kill();
    child.waitForFinished(WaitMs);
}

void InstanceLockTest::aWaitingSecondLaunchDoesNotKeepTheLock()
{
    // Unlike a Windows mutex, which a second launch's open handle keeps alive
    // after the primary crashed: then every launch would forward to nobody.
    QProcess primary;
    QCOMPARE(startHolder(primary, QStringLiteral("launcher")), long(ERROR_SUCCESS));
    QProcess waiting;
    QCOMPARE(startHolder(waiting, QStringLiteral("launcher")), long(ERROR_ALREADY_EXISTS));
    primary.kill();
    QVERIFY(primary.waitForFinished(WaitMs));

    const HANDLE mine = takeLock(QStringLiteral("launcher"));
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    QCOMPARE(waiting.state(), QProcess::Running);
    CloseHandle(mine);
    stopHolder(waiting);
}

void InstanceLockTest::namesStayInsideThePrivateFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("path separators") << QStringLiteral("../../escape");
    QTest::newRow("dot-dot") << QStringLiteral("..");
    QTest::newRow("absolute path") << QStringLiteral("/tmp/elsewhere");
    QTest::newRow("Windows namespace prefix") << QStringLiteral("Local\\OrvaneLauncher");
    QTest::newRow("non-ASCII") << QStringLiteral("Orvane\u00e9");
}

void InstanceLockTest::namesStayInsideThePrivateFolder()
{
    QFETCH(QString, name);

    const HANDLE mine = takeLock(name);
    QVERIFY(mine);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);

    // Exactly one new file, and it is in the private folder.
    QDir privateFolder(m_runtime->path() + QStringLiteral("/orvane"));
    const QStringList files = privateFolder.entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files.size(), 1);
    QCOMPARE(QDir(m_runtime->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("orvane")});

    // The same name is the same lock for another process.
    QProcess other;
    QCOMPARE(startHolder(other, name), long(ERROR_ALREADY_EXISTS));
    stopHolder(other);
    CloseHandle(mine);
}

void InstanceLockTest::whichNamesShareALock_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("sameLock");

    const QString longAscii(300, QLatin1Char('x'));
    const QString longNonAscii(100, QChar(0x00e9));
    // Windows' session namespace is where a plain name lives already.
    QTest::newRow("Local namespace prefix")
        << QStringLiteral("Local\\orvane") << QStringLiteral("orvane") << true;
    QTest::newRow("Global namespace is another")
        << QStringLiteral("Global\\orvane") << QStringLiteral("orvane") << false;
    QTest::newRow("case matters") << QStringLiteral("Orvane") << QStringLiteral("orvane") << false;
    // Longer than a file name may be, once encoded.
    QTest::newRow("long ASCII name") << longAscii << longAscii << true;
    QTest::newRow("long non-ASCII name") << longNonAscii << longNonAscii << true;
    QTest::newRow("long names differing at the end")
        << longAscii + QLatin1Char('a') << longAscii + QLatin1Char('b') << false;
    QTest::newRow("long name against its start") << longAscii << longAscii.left(200) << false;
    // Unlike Windows, where the empty name is no lock at all and every launch
    // would be a primary.
    QTest::newRow("empty name") << QString() << QString() << true;
}

void InstanceLockTest::whichNamesShareALock()
{
    QFETCH(QString, held);
    QFETCH(QString, asked);
    QFETCH(bool, sameLock);

    const HANDLE mine = takeLock(held);
    QVERIFY(mine);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);

    QProcess other;
    QCOMPARE(startHolder(other, asked), long(sameLock ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS));
    stopHolder(other);
    CloseHandle(mine);
}

void InstanceLockTest::refusedPrivateFolderMovesTheLockAside()
{
    // Open to others: the runtime refuses the folder and keeps the lock in a
    // private folder of its own instead, where every launch finds it.
    const QString folder = m_runtime->path() + QStringLiteral("/orvane");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(chmod(QFile::encodeName(folder).constData(), 0777) == 0);

    const HANDLE mine = takeLock(QStringLiteral("launcher"));
    QVERIFY(mine);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    QProcess other;
    QCOMPARE(startHolder(other, QStringLiteral("launcher")), long(ERROR_ALREADY_EXISTS));
    stopHolder(other);
    CloseHandle(mine);
    QVERIFY(QDir(folder).isEmpty());
}

void InstanceLockTest::noPrivateFolderCountsAsPrimary()
{
    // Neither the usual folder nor the one in the cache can be used: there is
    // no lock to find and the process goes on as the first instance.
    const QString folder = m_runtime->path() + QStringLiteral("/orvane");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    QFile blocker(m_runtime->path() + QStringLiteral("/cache"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const HANDLE handle = takeLock(QStringLiteral("launcher"));
    QVERIFY(!handle);
    QVERIFY(GetLastError() != ERROR_ALREADY_EXISTS);
    QVERIFY(GetLastError() != ERROR_SUCCESS);
}

void InstanceLockTest::lookAheadSeesTheHolderAndTakesNothing()
{
    const std::wstring name = QStringLiteral("launcher").toStdWString();
    // Nothing there yet: free, and the look makes neither folder nor file.
    QVERIFY(!instanceLockHeldElsewhere(name.c_str()));
    QVERIFY(!QFileInfo::exists(m_runtime->path() + QStringLiteral("/orvane")));

    QProcess holder;
    QCOMPARE(startHolder(holder, QStringLiteral("launcher")), long(ERROR_SUCCESS));
    QVERIFY(instanceLockHeldElsewhere(name.c_str()));
    QVERIFY(!instanceLockHeldElsewhere(QStringLiteral("other").toStdWString().c_str()));
    // Looking left the holder's lock alone.
    QProcess other;
    QCOMPARE(startHolder(other, QStringLiteral("launcher")), long(ERROR_ALREADY_EXISTS));
    stopHolder(other);
    stopHolder(holder);

    // The file stays behind once its holder has gone: free again, and free
    // for the lock step after the look.
    QVERIFY(!instanceLockHeldElsewhere(name.c_str()));
    const HANDLE mine = takeLock(QStringLiteral("launcher"));
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    CloseHandle(mine);
}

void InstanceLockTest::lookAheadFollowsAFolderMovedAside()
{
    // The usual folder is refused; the lock lives in the cache's folder.
    const QString folder = m_runtime->path() + QStringLiteral("/orvane");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    QProcess holder;
    QCOMPARE(startHolder(holder, QStringLiteral("launcher")), long(ERROR_SUCCESS));
    QVERIFY(instanceLockHeldElsewhere(QStringLiteral("launcher").toStdWString().c_str()));
    stopHolder(holder);
    QVERIFY(QDir(folder).isEmpty());
}

QTEST_GUILESS_MAIN(InstanceLockTest)
#include "tst_instance_lock.moc"
