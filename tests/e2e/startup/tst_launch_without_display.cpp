// Launches without a display, and launches that look at the instance lock
// before they build their application object: a second launch hands its
// link over without a display, a first one says it needs one (also when the
// display named has no server, or one that never answers), --help and
// --version are answered on the spot, and a launch that looked while another
// launcher still held the lock, which then went away, starts the launcher
// afresh on the user's own platform and waits until it took the link.

#include "LauncherSandbox.h"
#include "ProbedLauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList nonEmptyLines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void withoutDisplay(LauncherSandbox &sandbox)
{
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        sandbox.unsetEnvironmentVariable(QString::fromLatin1(name));
}

// A file held with flock as a running process would hold it; released when
// the object goes.
class HeldFile
{
public:
    explicit HeldFile(const QString &path, const QByteArray &content = QByteArray())
    {
        // The launcher's own folders are this user's alone, or refused.
        const QString folder = QFileInfo(path).absolutePath();
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_fd = open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0 && flock(m_fd, LOCK_EX | LOCK_NB) != 0)
            release();
        if (m_fd >= 0 && !content.isEmpty())
            m_held = ftruncate(m_fd, 0) == 0 &&
                     write(m_fd, content.constData(), size_t(content.size())) == content.size();
        else
            m_held = m_fd >= 0;
    }
    ~HeldFile() { release(); }
    bool isHeld() const { return m_held; }
    void release()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        m_held = false;
    }

private:
    int m_fd = -1;
    bool m_held = false;
};

// An X display number with no server: no socket of it in the file system.
int unusedDisplayNumber()
{
    for (int number = 87; number < 200; ++number) {
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            return number;
    }
    return -1;
}

bool holdsOpen(qint64 pid, const QString &path)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == path)
            return true;
    }
    return false;
}

} // namespace

class LaunchWithoutDisplayTest : public QObject
{
    Q_OBJECT

private slots:
    void secondLaunchHandsOverWithoutDisplay();
    void firstLaunchWithoutDisplaySaysSoAndEnds();
    void informationRequestsAreAnsweredNotForwarded_data();
    void informationRequestsAreAnsweredNotForwarded();
    void lockFreedAfterTheLookStartsOneLauncherAfresh_data();
    void lockFreedAfterTheLookStartsOneLauncherAfresh();
    void namedDisplayThatDoesNotAnswer_data();
    void namedDisplayThatDoesNotAnswer();
    void freshStartMarkFromTheUserIsIgnored();
};

void LaunchWithoutDisplayTest::secondLaunchHandsOverWithoutDisplay()
{
    ProbedLauncher launcher;
    QVERIFY(launcher.startPrimary());

    withoutDisplay(launcher.sandbox);
    const LauncherRun second = launcher.sandbox.run({QStringLiteral("orvane://library")});
    QVERIFY2(second.finished && !second.crashed && second.exitCode == 0,
             qPrintable(launcher.sandbox.describe(second)));
    QVERIFY(LauncherSandbox::waitFor([&] { return !launcher.handled().isEmpty(); }));
    QCOMPARE(launcher.handled(), QStringList{QStringLiteral("orvane://library")});
    // Its own lines as ever, on a platform that needs no display.
    const QStringList banners =
        messagesStartingWith(launcher.sandbox.logLines(), QStringLiteral("[LAUNCH] \"Orvane"));
    QCOMPARE(banners.size(), 2);
    QVERIFY2(banners.last().contains(QStringLiteral("second launch")) &&
                 banners.last().contains(QStringLiteral("(minimal)")),
             qPrintable(banners.last()));
}

void LaunchWithoutDisplayTest::firstLaunchWithoutDisplaySaysSoAndEnds()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    withoutDisplay(sandbox);

    const LauncherRun run = sandbox.run({QStringLiteral("orvane://library")});
    QVERIFY2(run.finished && !run.crashed, qPrintable(sandbox.describe(run)));
    QCOMPARE(run.exitCode, 3);
    const QStringList stderrLines = nonEmptyLines(readFile(run.stderrPath));
    QCOMPARE(stderrLines.size(), 1);
    QVERIFY2(stderrLines.first().contains(QStringLiteral("DISPLAY")) &&
                 stderrLines.first().contains(QStringLiteral("WAYLAND_DISPLAY")),
             qPrintable(stderrLines.first()));
    const QList<LogLine> log = sandbox.logLines();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().level, QStringLiteral("critical"));
    QVERIFY(stderrLines.first().endsWith(log.first().message));
    QVERIFY(sandbox.runningLauncherPids().isEmpty());
}

void LaunchWithoutDisplayTest::informationRequestsAreAnsweredNotForwarded_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("answer");
    // Besides the start: lines the answer holds.
    QTest::addColumn<QStringList>("mentions");
    QTest::newRow("version") << QStringLiteral("--version")
                             << QStringLiteral("Orvane %1\nQt %2\n")
                                    .arg(QStringLiteral(ORVANE_VERSION),
                                         QString::fromLatin1(qVersion()))
                             << QStringList();
    QTest::newRow("help") << QStringLiteral("--help") << QStringLiteral("Usage: orvane")
                          << QStringList{QStringLiteral("\n  --launched-by-engine "),
                                         QStringLiteral("\n  --try-plugins-again "),
                                         QStringLiteral("\n  --help "),
                                         QStringLiteral("\n  --version ")};
    QTest::newRow("try plugins again, none kept off")
        << QStringLiteral("--try-plugins-again") << QStringLiteral("No plugin is kept off")
        << QStringList();
}

void LaunchWithoutDisplayTest::informationRequestsAreAnsweredNotForwarded()
{
    QFETCH(QString, request);
    QFETCH(QString, answer);
    QFETCH(QStringList, mentions);

    // With no launcher running: answered, nothing starts, nothing is logged.
    {
        LauncherSandbox sandbox;
        QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
        withoutDisplay(sandbox);
        const LauncherRun run = sandbox.run({request});
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
        const QString said = readFile(run.stdoutPath);
        QVERIFY2(said.startsWith(answer), qPrintable(said));
        for (const QString &mention : mentions)
            QVERIFY2(said.contains(mention), qPrintable(mention));
        QCOMPARE(readFile(run.stderrPath), QString());
        QVERIFY(!QFile::exists(sandbox.logFilePath()));
        QVERIFY(sandbox.runningLauncherPids().isEmpty());
    }

    // With one running: answered, and the running launcher sees nothing.
    ProbedLauncher launcher;
    QVERIFY(launcher.startPrimary());
    const int logLinesBefore = launcher.sandbox.logLines().size();
    withoutDisplay(launcher.sandbox);
    const LauncherRun run = launcher.sandbox.run({request});
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(launcher.sandbox.describe(run)));
    QVERIFY(readFile(run.stdoutPath).startsWith(answer));
    // Anything forwarded would have been acknowledged before the exit.
    const LauncherRun marker = launcher.sandbox.run({QStringLiteral("after")});
    QVERIFY2(marker.finished && marker.exitCode == 0, qPrintable(launcher.sandbox.describe(marker)));
    QVERIFY(LauncherSandbox::waitFor([&] { return !launcher.handled().isEmpty(); }));
    QCOMPARE(launcher.handled(), QStringList{QStringLiteral("after")});
    const QList<LogLine> log = launcher.sandbox.logLines();
    QCOMPARE(messagesStartingWith(log.mid(logLinesBefore), QStringLiteral("[LAUNCH] \"Orvane"))
                 .size(),
             1);
}

void LaunchWithoutDisplayTest::lockFreedAfterTheLookStartsOneLauncherAfresh_data()
{
    QTest::addColumn<bool>("newLauncherCanStart");
    QTest::newRow("the new launcher starts and takes the link") << true;
    // Without a display the look needed none, the new launcher does.
    QTest::newRow("the new launcher cannot start: the link is lost, and said so") << false;
}

void LaunchWithoutDisplayTest::lockFreedAfterTheLookStartsOneLauncherAfresh()
{
    QFETCH(bool, newLauncherCanStart);
    ProbedLauncher launcher;
    LauncherSandbox &sandbox = launcher.sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    if (!newLauncherCanStart)
        withoutDisplay(sandbox);
    // A launcher holds the lock while the launch looks at it...
    HeldFile instanceLock(sandbox.runtimeDirectory() + QStringLiteral("/orvane/orvane-instance.lock"));
    QVERIFY(instanceLock.isHeld());
    // ...and a registry writer holds the store's lock, which keeps the launch
    // in its identity sync, after the look and before its lock step, for up
    // to the store's bounded wait.
    HeldFile storeLock(sandbox.configHome() + QStringLiteral("/orvane/registry.ini.lock"),
                       QByteArray::number(QCoreApplication::applicationPid()) +
                           "\nwriter\nhost\n");
    QVERIFY(storeLock.isHeld());

    // "%2D..." decodes to an argument that looks like a toolkit option: the
    // fresh launcher must still get it as an argument.
    QProcess *launch = sandbox.start({QStringLiteral("orvane://library"),
                                      QStringLiteral("%2Dreverse")});
    // The log opens after the look, before the identity sync.
    QVERIFY(LauncherSandbox::waitFor(
        [&] { return holdsOpen(launch->processId(), sandbox.logFilePath()); }));
    // The launcher that held the lock quits.
    instanceLock.release();
    storeLock.release();

    const LauncherRun run = sandbox.waitForExit(launch);
    QVERIFY2(run.finished && !run.crashed, qPrintable(sandbox.describe(run)));
    if (!newLauncherCanStart) {
        QCOMPARE(run.exitCode, 1);
        QVERIFY(sandbox.waitForLogMessage(QStringLiteral("arguments lost: 2")));
        QVERIFY(sandbox.waitUntilNoLauncherRuns());
        QVERIFY(launcher.handled().isEmpty());
        return;
    }
    // It ended only once the new launcher had taken the link.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(launcher.handled(),
             (QStringList{QStringLiteral("orvane://library"), QStringLiteral("-reverse")}));
    QCOMPARE(sandbox.runningLauncherPids().size(), 1);

    // The launch that looked ran without a display and started afresh; the
    // launcher now running is on the user's platform.
    const QStringList banners =
        messagesStartingWith(sandbox.logLines(), QStringLiteral("[LAUNCH] \"Orvane"));
    QCOMPARE(banners.size(), 2);
    QVERIFY2(banners.first().contains(QStringLiteral("afresh")) &&
                 banners.first().contains(QStringLiteral("(minimal)")),
             qPrintable(banners.first()));
    QVERIFY2(banners.last().contains(QStringLiteral("primary launch")) &&
                 banners.last().contains(QStringLiteral("(offscreen)")),
             qPrintable(banners.last()));
}

void LaunchWithoutDisplayTest::namedDisplayThatDoesNotAnswer_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<bool>("launcherRuns");
    const int noServer = unusedDisplayNumber();
    QVERIFY(noServer > 0);
    // The mute server listens on the X11 TCP port of display 6000 + n.
    for (const bool launcherRuns : {false, true}) {
        const char *with = launcherRuns ? ", a launcher runs" : "";
        QTest::addRow("no X server%s", with)
            << QStringLiteral(":%1").arg(noServer) << QString() << launcherRuns;
        QTest::addRow("bogus Wayland socket%s", with)
            << QString() << QStringLiteral("wayland-bogus") << launcherRuns;
        QTest::addRow("mute X server%s", with) << QStringLiteral("mute") << QString() << launcherRuns;
        QTest::addRow("silent Wayland socket%s", with)
            << QString() << QStringLiteral("wayland-silent") << launcherRuns;
    }
}

// The toolkit aborts on a display without a server and waits for ever on one
// that never answers: the launch finds out first, says so in one line and
// exits with 3, or hands its link over when a launcher runs.
void LaunchWithoutDisplayTest::namedDisplayThatDoesNotAnswer()
{
    QFETCH(QString, display);
    QFETCH(QString, waylandDisplay);
    QFETCH(bool, launcherRuns);
    ProbedLauncher launcher;
    LauncherSandbox &sandbox = launcher.sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    if (launcherRuns)
        QVERIFY(launcher.startPrimary());

    // Accepts (the system does, from its listen queue) and never answers.
    QTcpServer mute;
    if (display == QLatin1String("mute")) {
        for (int number = 50; number < 150 && !mute.isListening(); ++number) {
            if (mute.listen(QHostAddress::LocalHost, quint16(6000 + number)))
                display = QStringLiteral("127.0.0.1:%1").arg(number);
        }
        QVERIFY(mute.isListening());
    }
    // Accepts (the system does, from its listen queue) and never answers.
    QLocalServer silent;
    if (waylandDisplay == QLatin1String("wayland-silent"))
        QVERIFY(silent.listen(sandbox.runtimeDirectory() + QLatin1Char('/') + waylandDisplay));
    withoutDisplay(sandbox);
    if (!display.isEmpty())
        sandbox.setEnvironmentVariable(QStringLiteral("DISPLAY"), display);
    if (!waylandDisplay.isEmpty())
        sandbox.setEnvironmentVariable(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay);
    // Ended by a second launch once its link is handed over.
    sandbox.setEnvironmentVariable(QStringLiteral("DESKTOP_STARTUP_ID"),
                                   QStringLiteral("launch-1_TIME0"));
    const int logLinesBefore = sandbox.logLines().size();

    const LauncherRun run = sandbox.run({QStringLiteral("orvane://library")});
    QVERIFY2(run.finished && !run.crashed, qPrintable(sandbox.describe(run)));
    if (launcherRuns) {
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(launcher.waitForHandled(1), QStringList{QStringLiteral("orvane://library")});
        return;
    }
    QCOMPARE(run.exitCode, 3);
    const QStringList stderrLines = nonEmptyLines(readFile(run.stderrPath));
    QCOMPARE(stderrLines.size(), 1);
    const QString named = display.isEmpty() ? QStringLiteral("WAYLAND_DISPLAY=") + waylandDisplay
                                            : QStringLiteral("DISPLAY=") + display;
    QVERIFY2(stderrLines.first().contains(named), qPrintable(stderrLines.first()));
    const QList<LogLine> log = sandbox.logLines().mid(logLinesBefore);
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().level, QStringLiteral("critical"));
    QVERIFY(sandbox.runningLauncherPids().isEmpty());
}

// ORVANE_FRESH_START marks a launcher started by another; left in the user's
// environment it must not keep a launch from looking at the lock.
void LaunchWithoutDisplayTest::freshStartMarkFromTheUserIsIgnored()
{
    ProbedLauncher launcher;
    QVERIFY(launcher.startPrimary());
    withoutDisplay(launcher.sandbox);
    launcher.sandbox.setEnvironmentVariable(QStringLiteral("ORVANE_FRESH_START"),
                                            QStringLiteral("1"));

    const LauncherRun second = launcher.sandbox.run({QStringLiteral("orvane://library")});
    QVERIFY2(second.finished && second.exitCode == 0,
             qPrintable(launcher.sandbox.describe(second)));
    QCOMPARE(launcher.waitForHandled(1), QStringList{QStringLiteral("orvane://library")});
}

QTEST_GUILESS_MAIN(LaunchWithoutDisplayTest)
#include "tst_launch_without_display.moc"
