// Another local user against the real launcher: the launcher's files and
// folders are its user's alone, and a user created for the test (root only)
// can neither take the lock, reach the command socket, hand a command line
// over, nor read the log, the registry store or anything else the launcher
// keeps.

#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"
#include "ProbedLauncher.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QLocalSocket>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char AttemptArgument[] = "--attempt";
const QString OtherUser = QStringLiteral("orvane-other");
const QString Allowed = QStringLiteral("allowed");
const QString Denied = QStringLiteral("denied");

// Child mode, run as the other user: tries one thing and prints whether the
// system let it.
int runAttempt(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray kind = argv[2];
    const QByteArray path = argv[3];
    bool allowed = false;
    if (kind == "read" || kind == "write") {
        const int fd = open(path.constData(), kind == "read" ? O_RDONLY : O_RDWR);
        allowed = fd >= 0;
        if (allowed)
            close(fd);
    } else if (kind == "create") {
        const int fd = open(path.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        allowed = fd >= 0;
        if (allowed)
            close(fd);
    } else if (kind == "list") {
        DIR *folder = opendir(path.constData());
        allowed = folder != nullptr;
        if (allowed)
            closedir(folder);
    } else if (kind == "connect") {
        QLocalSocket socket;
        socket.connectToServer(QFile::decodeName(path));
        allowed = socket.waitForConnected(10000);
    } else {
        return 2;
    }
    std::printf("%s\n", allowed ? "allowed" : "denied");
    return 0;
}

int modeOf(const QString &path)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

using Launcher = ProbedLauncher;

} // namespace

class OtherUserTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void launcherFilesAreTheUsersAlone();
    void otherUserCannotReachTheLauncher();
    void otherUserCannotHandOverACommandLine();

private:
    bool makeOtherUser();
    // Runs this test program as the other user; returns what it printed.
    QString attempt(const QString &kind, const QString &path);
    // Opens every folder on the way into the sandbox to other users, so that
    // only the launcher's own folders and files keep them out.
    static bool openTheWayIn(const LauncherSandbox &sandbox);

    bool m_createdUser = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    std::unique_ptr<QTemporaryDir> m_attemptFolder;
    QString m_attemptProgram;
};

void OtherUserTest::initTestCase()
{
    if (geteuid() != 0)
        return;
    QVERIFY(makeOtherUser());
    // The test program where the other user may run it, whatever the
    // permissions of the build folder.
    m_attemptFolder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_attemptFolder->isValid());
    QCOMPARE(chmod(QFile::encodeName(m_attemptFolder->path()).constData(), 0755), 0);
    m_attemptProgram = m_attemptFolder->filePath(QStringLiteral("attempt"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), m_attemptProgram));
}

void OtherUserTest::cleanupTestCase()
{
    if (m_createdUser)
        QProcess::execute(QStringLiteral("userdel"), {OtherUser});
}

bool OtherUserTest::makeOtherUser()
{
    if (!getpwnam(qPrintable(OtherUser))) {
        const int result =
            QProcess::execute(QStringLiteral("useradd"),
                              {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                               QStringLiteral("--user-group"), QStringLiteral("--shell"),
                               QStringLiteral("/usr/sbin/nologin"), OtherUser});
        if (result != 0)
            return false;
        m_createdUser = true;
    }
    const passwd *user = getpwnam(qPrintable(OtherUser));
    if (!user)
        return false;
    m_uid = user->pw_uid;
    m_gid = user->pw_gid;
    return m_uid != geteuid();
}

QString OtherUserTest::attempt(const QString &kind, const QString &path)
{
    QProcess child;
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
                 QStringLiteral("--clear-groups"), QStringLiteral("--"), m_attemptProgram,
                 QString::fromLatin1(AttemptArgument), kind, path});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return QStringLiteral("no answer");
    }
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed() +
           QString::fromUtf8(child.readAllStandardError()).trimmed();
}

bool OtherUserTest::openTheWayIn(const LauncherSandbox &sandbox)
{
    for (const QString &folder :
         {sandbox.root(), sandbox.binDirectory(), sandbox.homeDirectory(), sandbox.dataHome(),
          sandbox.configHome(), sandbox.cacheHome(), sandbox.runtimeDirectory()}) {
        if (chmod(QFile::encodeName(folder).constData(), 0755) != 0)
            return false;
    }
    return true;
}

void OtherUserTest::launcherFilesAreTheUsersAlone()
{
    Launcher launcher;
    LauncherSandbox &sandbox = launcher.sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(openTheWayIn(sandbox));
    QVERIFY(launcher.startPrimary());

    // Folders 0700 and files 0600 whatever the umask makes of them.
    const QStringList folders = {
        sandbox.dataHome() + QStringLiteral("/orvane"),
        sandbox.dataHome() + QStringLiteral("/orvane/logs"),
        sandbox.configHome() + QStringLiteral("/orvane"),
        sandbox.runtimeDirectory() + QStringLiteral("/orvane"),
    };
    for (const QString &folder : folders)
        QVERIFY2(modeOf(folder) == 0700, qPrintable(folder));
    // A start that finds no web cache leaves the cache home alone; a cache
    // folder that is there is private all the same.
    const QString cache = sandbox.cacheHome() + QStringLiteral("/orvane");
    QVERIFY2(modeOf(cache) == -1 || modeOf(cache) == 0700, qPrintable(cache));
    QCOMPARE(modeOf(sandbox.logFilePath()), 0600);
}

void OtherUserTest::otherUserCannotReachTheLauncher()
{
    if (geteuid() != 0)
        QSKIP("acting as another user needs root to create and become one");
    Launcher launcher;
    LauncherSandbox &sandbox = launcher.sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // The statistics plugin keeps the launch report in its spool.
    QVERIFY(sandbox.addSamplePlugin(QStringLiteral("libstatistics.so")));
    QVERIFY(openTheWayIn(sandbox));
    QVERIFY(launcher.startPrimary());

    // The test can tell "allowed" from "denied": the way in is open.
    QCOMPARE(attempt(QStringLiteral("list"), sandbox.runtimeDirectory()), Allowed);

    const QString privateFolder = sandbox.runtimeDirectory() + QStringLiteral("/orvane");
    const QString lock = privateFolder + QStringLiteral("/orvane-instance.lock");
    const QString socket = privateFolder + QStringLiteral("/orvane-commands");
    QVERIFY(QFileInfo::exists(lock) && QFileInfo::exists(socket));
    QCOMPARE(attempt(QStringLiteral("write"), lock), Denied);
    QCOMPARE(attempt(QStringLiteral("create"), privateFolder + QStringLiteral("/x.lock")), Denied);
    QCOMPARE(attempt(QStringLiteral("list"), privateFolder), Denied);
    QCOMPARE(attempt(QStringLiteral("connect"), socket), Denied);

    // Every file the launcher keeps: the log, the registry store, the
    // statistics spool.
    const QString spool = sandbox.dataHome() + QStringLiteral("/orvane/statistics/spool.jsonl");
    QVERIFY(LauncherSandbox::waitFor([&] { return QFileInfo::exists(spool); }));
    QStringList files;
    for (const QString &folder : {sandbox.dataHome(), sandbox.configHome(), sandbox.cacheHome()}) {
        QDirIterator it(folder + QStringLiteral("/orvane"), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    QVERIFY2(files.contains(sandbox.logFilePath()), qPrintable(files.join(' ')));
    QVERIFY2(files.contains(sandbox.registryFilePath()), qPrintable(files.join(' ')));
    QVERIFY2(files.contains(spool), qPrintable(files.join(' ')));
    for (const QString &file : qAsConst(files))
        QVERIFY2(attempt(QStringLiteral("read"), file) == Denied, qPrintable(file));
}

void OtherUserTest::otherUserCannotHandOverACommandLine()
{
    if (geteuid() != 0)
        QSKIP("acting as another user needs root to create and become one");
    Launcher launcher;
    LauncherSandbox &sandbox = launcher.sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(openTheWayIn(sandbox));
    QVERIFY(launcher.startPrimary());
    // The other user's launcher loads the same probes; what its own
    // command-line probe receives must not land in this journal.
    QCOMPARE(chmod(QFile::encodeName(launcher.journalPath).constData(), 0644), 0);

    // The other user's launcher, pointed at this user's runtime folder, with
    // folders of its own for everything else.
    QTemporaryDir theirs;
    QVERIFY(theirs.isValid());
    QCOMPARE(chown(QFile::encodeName(theirs.path()).constData(), m_uid, m_gid), 0);
    QProcessEnvironment environment = sandbox.environment();
    for (const QString &name : {QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"),
                                QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_CACHE_HOME")})
        environment.insert(name, theirs.path() + QLatin1Char('/') + name.toLower());
    QProcess intruder;
    intruder.setProcessEnvironment(environment);
    intruder.setWorkingDirectory(theirs.path());
    intruder.setProcessChannelMode(QProcess::MergedChannels);
    intruder.start(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=%1").arg(m_uid),
                    QStringLiteral("--regid=%1").arg(m_gid), QStringLiteral("--clear-groups"),
                    QStringLiteral("--"), sandbox.executablePath(), QStringLiteral("injected")});
    QVERIFY(intruder.waitForStarted(30000));

    // It finds no way into this user's folder and runs as a launcher of its own.
    const QString theirLog =
        theirs.path() + QStringLiteral("/xdg_data_home/orvane/logs/orvane.log");
    const bool refused = LauncherSandbox::waitFor([&] {
        return !messagesStartingWith(readLauncherLog(theirLog),
                                     QStringLiteral("[PATHS] refusing the private runtime folder "))
                    .isEmpty() &&
               !messagesStartingWith(readLauncherLog(theirLog), QStringLiteral("[BOOT][P-Boot F]"))
                    .isEmpty();
    });
    intruder.kill();
    intruder.waitForFinished(30000);
    QVERIFY2(refused, qPrintable(QString::fromUtf8(intruder.readAll())));

    QVERIFY(!launcher.handled().contains(QStringLiteral("injected")));
    // This user's own second launch is still served.
    const LauncherRun second = sandbox.run({QStringLiteral("mine")});
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(sandbox.describe(second)));
    QCOMPARE(launcher.waitForHandled(1), QStringList{QStringLiteral("mine")});
}

int main(int argc, char **argv)
{
    if (argc >= 4 && qstrcmp(argv[1], AttemptArgument) == 0)
        return runAttempt(argc, argv);
    QCoreApplication app(argc, argv);
    OtherUserTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_other_user.moc"
