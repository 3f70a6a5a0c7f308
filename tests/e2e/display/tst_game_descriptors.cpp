// A game started by the real launcher on a display inherits none of the
// launcher's descriptors (its log, the instance lock, the command socket and
// its connections, the display connection, the collector's socket), only
// its standard streams: a game that kept one open would keep the lock or the
// socket alive after the launcher, or could write into the log.
#include "FakeCollector.h"
#include "GameFixture.h"
#include "LauncherSandbox.h"
#include "SampleLauncherOnDisplay.h"
#include "VirtualDisplay.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <fcntl.h>

class GameDescriptorsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gameInheritsOnlyTheStandardStreams_data();
    void gameInheritsOnlyTheStandardStreams();
};

// The launcher starts as a desktop starts it, with its standard streams
// alone, whatever the test itself was handed: so every other descriptor a
// game shows is the launcher's own.
void GameDescriptorsTest::initTestCase()
{
    const QStringList open = QDir(QStringLiteral("/proc/self/fd"))
                                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &number : open) {
        const int fd = number.toInt();
        if (fd > 2)
            fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
}

void GameDescriptorsTest::gameInheritsOnlyTheStandardStreams_data()
{
    QTest::addColumn<bool>("forwarded");
    QTest::newRow("link the launcher starts with") << false;
    QTest::newRow("forwarded link") << true;
}

void GameDescriptorsTest::gameInheritsOnlyTheStandardStreams()
{
    QFETCH(bool, forwarded);
    if (!VirtualDisplay::isAvailable())
        QSKIP("Xvfb is not installed");
    VirtualDisplay display;
    QVERIFY(display.start());
    FakeCollector collector;
    QVERIFY(collector.listen());
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(prepareSampleLauncherOnDisplay(sandbox, display));
    QVERIFY(sandbox.writeConfig({{QStringLiteral("CollectorUrl"), collector.url().toString()}}));
    const QString listed = sandbox.root() + QStringLiteral("/descriptors.txt");
    // The lister is the whole library.
    const QString system = sandbox.root() + QStringLiteral("/system-data");
    QVERIFY(QDir().mkpath(system));
    sandbox.setEnvironmentVariable(QStringLiteral("XDG_DATA_DIRS"), system);
    QVERIFY(GameFixture::writeDesktopEntry(
        sandbox.dataHome(), QStringLiteral("lister.desktop"),
        {QStringLiteral("Name=Lister"),
         QStringLiteral("Exec=%1 %2").arg(QStringLiteral(DESCRIPTOR_LISTER), listed),
         QStringLiteral("Categories=Game;")}));

    const QString link = QStringLiteral("orvane://play/Lister");
    QProcess *launcher = sandbox.start(forwarded ? QStringList() : QStringList{link});
    uint32_t window = waitForLauncherWindow(display);
    if (!window)
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    if (forwarded) {
        if (!sandbox.waitForLogMessage(QStringLiteral("[WINDOW] library: 1")))
            QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
        // The first report has reached the collector, so its socket is open.
        QVERIFY(LauncherSandbox::waitFor([&] { return !collector.bodies().isEmpty(); }));
        const LauncherRun second = sandbox.run({link});
        QVERIFY2(second.finished && second.exitCode == 0, qPrintable(sandbox.describe(second)));
    }
    if (!LauncherSandbox::waitFor([&] { return QFile::exists(listed); }))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));

    QFile file(listed);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList inherited;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int number = line.left(line.indexOf(' ')).toInt();
        if (!line.isEmpty() && number > 2)
            inherited.append(QString::fromUtf8(line));
    }
    QVERIFY2(inherited.isEmpty(), qPrintable(inherited.join(QStringLiteral("; "))));

    QVERIFY(display.requestClose(window));
    const LauncherRun run = sandbox.waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
}

QTEST_GUILESS_MAIN(GameDescriptorsTest)
#include "tst_game_descriptors.moc"
