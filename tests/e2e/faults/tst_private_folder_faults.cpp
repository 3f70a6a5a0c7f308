// The folder for the instance lock and the command socket, spoiled from
// outside: the real launcher must keep lock and socket where no other user
// can reach them, still be a single instance, and say in its log what it did.

#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"
#include "ProbedLauncher.h"

#include <QJsonArray>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A user id nobody on the machine has; only root can give files to it.
constexpr uid_t OtherUid = 4242;

// The tests look for these two names in a folder listing, so they have to match the launcher's own
// names letter for letter.
const QString LockName = QStringLiteral("orvane-instance.lock");
const QString SocketName = QStringLiteral("orvane-commands");

bool isRoot()
{
    return geteuid() == 0;
}

// For user id 1000 this gives /tmp/orvane-1000. The path lies outside the sandbox and is shared
// with the whole machine, so a test may use it only when nothing is there yet, and has to clear it
// afterwards.
QString squatPath()
{
    return QStringLiteral("/tmp/orvane-%1").arg(geteuid());
}

// Removes what the test put at /tmp/orvane-<uid>, whatever the test's end.
struct SquatRemover
{
    // A destructor does this because a failing QVERIFY or QCOMPARE returns from the test at once
    // and would skip clean-up code at its end.
    ~SquatRemover()
    {
        const QFileInfo squat(squatPath());
        // isDir() follows links, so a link to a folder would pass it alone and the target's
        // content would be deleted. Links go to QFile::remove, which takes away only the link
        // itself.
        if (squat.isDir() && !squat.isSymLink())
            QDir(squatPath()).removeRecursively();
        else
            QFile::remove(squatPath());
    }
};

struct Launcher : ProbedLauncher
{
    QString fallbackFolder() const
    {
        return sandbox.cacheHome() + QStringLiteral("/orvane/runtime");
    }
};

// Uses lstat, so a link is reported as itself and not as its target. A path that cannot be read
// gives -1, which equals no mode, and leaves the owner untouched.
int modeOf(const QString &path, uid_t *owner = nullptr)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    if (owner)
        *owner = st.st_uid;
    // The mask keeps the set-id and sticky bits beside the permissions, so a sticky folder gives
    // 01700 and fails a comparison with 0700.
    return int(st.st_mode & 07777);
}

// mkpath also succeeds on a folder that exists, so this can change the mode of one already made.
// The separate chmod is needed because the umask trims new folders: with 022, a wish for 0777
// would end as 0755.
bool makeFolder(const QString &path, int mode)
{
    return QDir().mkpath(path) && chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

bool giveAway(const QString &path)
{
    return lchown(QFile::encodeName(path).constData(), OtherUid, OtherUid) == 0;
}

// Qt lists sockets only with QDir::System, so without that flag the command socket would be
// missed. A folder that does not exist gives an empty list too.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System |
                                  QDir::Hidden);
}

} // namespace

class PrivateFolderFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void lockAndSocketMoveToAPrivateFolder_data();
    void lockAndSocketMoveToAPrivateFolder();
    void missingRuntimeFolderIsMadePrivate();
    void launchAfterTheFaultIsGoneFindsThePrimary();
};

// The first column picks the branch that prepares the fault, so its texts must match the
// comparisons in the test. The three "tmp" rows share the final else there. Rows that give a
// folder away are marked as needing root.
void PrivateFolderFaultsTest::lockAndSocketMoveToAPrivateFolder_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("needsRoot");

    QTest::newRow("runtime folder missing, cannot be made") << "runtime missing" << false;
    QTest::newRow("runtime folder writable by all") << "runtime open" << false;
    QTest::newRow("runtime folder of another user") << "runtime theirs" << true;
    QTest::newRow("runtime folder a link to another user's") << "runtime link" << true;
    QTest::newRow("private folder a link") << "private link" << false;
    QTest::newRow("private folder open to others") << "private open" << false;
    QTest::newRow("private folder of another user") << "private theirs" << true;
    QTest::newRow("no runtime folder, /tmp folder of another user") << "tmp folder" << true;
    QTest::newRow("no runtime folder, /tmp link") << "tmp link" << false;
    QTest::newRow("no runtime folder, /tmp file") << "tmp file" << false;
}

void PrivateFolderFaultsTest::lockAndSocketMoveToAPrivateFolder()
{
    QFETCH(QString, fault);
    QFETCH(bool, needsRoot);
    if (needsRoot && !isRoot())
        QSKIP("giving a folder to another user needs root");

    Launcher launcher;
    LauncherSandbox &sandbox = launcher.sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString runtime = sandbox.runtimeDirectory();
    // Where another user would find (or has put) something; it must end up
    // holding nothing of the launcher's.
    const QString theirs = sandbox.root() + QStringLiteral("/theirs");
    QVERIFY(makeFolder(theirs, 0777));
    // Two variables carry what the checks need: the folder that must stay empty, and the path the
    // log must name as refused. The starting values fit the "private link" row; the other branches
    // change only what differs.
    QString watched = theirs;
    QString refused = runtime + QStringLiteral("/orvane");
    // Stays empty except in the "tmp" rows. It must not be filled before the path is known to be
    // unused, or it would delete a folder that belongs to a real launcher.
    std::unique_ptr<SquatRemover> squatRemover;

    if (fault == QLatin1String("runtime missing")) {
        // Nobody can make a folder under /proc, not even root, so this row fails the same way
        // whoever runs the test.
        refused = QStringLiteral("/proc/orvane-missing/orvane");
        sandbox.setEnvironmentVariable(QStringLiteral("XDG_RUNTIME_DIR"),
                                       QStringLiteral("/proc/orvane-missing"));
    } else if (fault == QLatin1String("runtime open")) {
        QVERIFY(makeFolder(runtime, 0777));
        watched = runtime;
    } else if (fault == QLatin1String("runtime theirs")) {
        // Root can still write into a folder it gave away, so a failed write cannot be what makes
        // the launcher turn away; it has to look at the owner.
        QVERIFY(giveAway(runtime));
        watched = runtime;
    } else if (fault == QLatin1String("runtime link")) {
        // The folder has to go first, because QFile::link does not replace an existing name.
        QVERIFY(QDir(runtime).removeRecursively());
        QVERIFY(QFile::link(theirs, runtime));
        // Narrowing the mode from 0777 to 0700 leaves the foreign owner as the only reason to
        // refuse. The log is then expected to name the path behind the link, not the link.
        QVERIFY(makeFolder(theirs, 0700) && giveAway(theirs));
        refused = theirs + QStringLiteral("/orvane");
    } else if (fault == QLatin1String("private link")) {
        // The link leads to the watched folder, so a lock or socket written through it would show
        // up there.
        QVERIFY(QFile::link(theirs, refused));
    } else if (fault == QLatin1String("private open")) {
        // The runtime folder above it is left as it was; only the launcher's own subfolder is at
        // fault.
        QVERIFY(makeFolder(refused, 0777));
        watched = refused;
    } else if (fault == QLatin1String("private theirs")) {
        QVERIFY(makeFolder(refused, 0700) && giveAway(refused));
        watched = refused;
    } else {
        // exists() follows links and is false for one whose target is missing, hence the second
        // check.
        if (QFileInfo::exists(squatPath()) || QFileInfo(squatPath()).isSymLink())
            QSKIP("/tmp/orvane-<uid> is in use on this machine");
        // Set up before anything is put at the path, so a failure in the steps below is cleaned up
        // as well.
        squatRemover = std::make_unique<SquatRemover>();
        sandbox.unsetEnvironmentVariable(QStringLiteral("XDG_RUNTIME_DIR"));
        refused = squatPath();
        if (fault == QLatin1String("tmp folder")) {
            QVERIFY(makeFolder(refused, 0777) && giveAway(refused));
            watched = refused;
        } else if (fault == QLatin1String("tmp link")) {
            QVERIFY(QFile::link(theirs, refused));
        } else {
            QFile file(refused);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    if (!launcher.startPrimary())
        QFAIL(qPrintable(sandbox.describe(LauncherRun())));

    // Lock and socket live in a private folder of the user's own.
    const QString fallback = launcher.fallbackFolder();
    uid_t owner = 0;
    // Read with lstat, so a link standing at this place would not pass for the folder it leads to.
    QCOMPARE(modeOf(fallback, &owner), 0700);
    QCOMPARE(owner, geteuid());
    const QStringList held = entriesOf(fallback);
    QVERIFY2(held.contains(LockName) && held.contains(SocketName), qPrintable(held.join(' ')));
    QVERIFY2(entriesOf(watched).isEmpty(), qPrintable(entriesOf(watched).join(' ')));

    // Still a single instance: a second launch hands its link over.
    const LauncherRun second = sandbox.run({QStringLiteral("orvane://play?id=7")});
    if (!second.finished || second.exitCode != 0)
        QFAIL(qPrintable(sandbox.describe(second)));
    // Compares the whole list, so a link handled twice fails as well as one that is lost.
    QCOMPARE(launcher.waitForHandled(1), QStringList{QStringLiteral("orvane://play?id=7")});

    // The log says which folder was refused, why, and which one is used.
    const QList<LogLine> log = sandbox.logLines();
    const QStringList refusals =
        messagesStartingWith(log, QStringLiteral("[PATHS] refusing the private runtime folder "));
    // Only the first refusal is checked, since the second launch writes to the same log and may
    // add its own. The opening bracket after the path makes sure that a reason follows.
    QVERIFY2(!refusals.isEmpty() &&
                 refusals.first().startsWith(QStringLiteral("[PATHS] refusing the private runtime "
                                                            "folder %1 (")
                                                 .arg(refused)),
             qPrintable(refusals.join('\n')));
    QVERIFY(!messagesStartingWith(log, QStringLiteral("[PATHS] using the private runtime folder %1 "
                                                      "in its place")
                                           .arg(fallback))
                 .isEmpty());
}

void PrivateFolderFaultsTest::missingRuntimeFolderIsMadePrivate()
{
    Launcher launcher;
    LauncherSandbox &sandbox = launcher.sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString runtime = sandbox.runtimeDirectory();
    // XDG_RUNTIME_DIR is left as the sandbox set it, so it now names a folder that is missing but
    // can be made, unlike the /proc row above.
    QVERIFY(QDir(runtime).removeRecursively());

    if (!launcher.startPrimary())
        QFAIL(qPrintable(sandbox.describe(LauncherRun())));

    // Made again, this user's alone; nothing had to move aside.
    uid_t owner = 0;
    QCOMPARE(modeOf(runtime, &owner), 0700);
    QCOMPARE(owner, geteuid());
    QCOMPARE(modeOf(runtime + QStringLiteral("/orvane")), 0700);
    const QStringList held = entriesOf(runtime + QStringLiteral("/orvane"));
    QVERIFY2(held.contains(LockName) && held.contains(SocketName), qPrintable(held.join(' ')));
    // Shows that the launcher repaired the usual place instead of falling back, as the lock and
    // socket alone would not rule out an extra folder.
    QVERIFY(!QFileInfo::exists(launcher.fallbackFolder()));
    const LauncherRun second = sandbox.run({QStringLiteral("two")});
    QVERIFY(second.finished && second.exitCode == 0);
    QCOMPARE(launcher.waitForHandled(1), QStringList{QStringLiteral("two")});
}

void PrivateFolderFaultsTest::launchAfterTheFaultIsGoneFindsThePrimary()
{
    Launcher launcher;
    LauncherSandbox &sandbox = launcher.sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString usual = sandbox.runtimeDirectory() + QStringLiteral("/orvane");
    // Mode 0777 gets the usual folder refused, so the primary puts its lock in the fallback
    // folder.
    QVERIFY(makeFolder(usual, 0777));
    if (!launcher.startPrimary())
        QFAIL(qPrintable(sandbox.describe(LauncherRun())));

    // The usual folder is usable again while the primary holds its lock in
    // the other one.
    QCOMPARE(chmod(QFile::encodeName(usual).constData(), 0700), 0);
    const LauncherRun second = sandbox.run({QStringLiteral("after")});
    if (!second.finished || second.exitCode != 0)
        QFAIL(qPrintable(sandbox.describe(second)));
    QCOMPARE(launcher.waitForHandled(1), QStringList{QStringLiteral("after")});
    // An empty usual folder shows that the second launch took no lock there before it found the
    // primary.
    QVERIFY(entriesOf(usual).isEmpty());
    // This wording differs from the "in its place" message: it is for a launch that uses the
    // fallback because an earlier one made it, though the usual folder is now in order.
    QVERIFY(!messagesStartingWith(sandbox.logLines(),
                                  QStringLiteral("[PATHS] using the private runtime folder %1, "
                                                 "made when the usual one was refused")
                                      .arg(launcher.fallbackFolder()))
                 .isEmpty());
}

QTEST_GUILESS_MAIN(PrivateFolderFaultsTest)
#include "tst_private_folder_faults.moc"
