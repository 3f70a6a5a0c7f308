// The real launcher when its log cannot be written: a log folder that is not
// one, a read-only one, a full disk from the start or one that fills while
// the launcher runs. The launcher still runs to its end, and every line that
// does not reach the file goes to stderr.

#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"

#include <QJsonArray>
#include <QtTest>

#include <QElapsedTimer>

#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ProbeExitCode = 5;

// A small tmpfs over a folder for as long as it lives.
class TmpfsMount
{
public:
    TmpfsMount(const QString &folder, const QByteArray &options, unsigned long flags)
        : m_folder(QFile::encodeName(folder))
    {
        m_mounted = mount("tmpfs", m_folder.constData(), "tmpfs", flags, options.constData()) == 0;
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            umount2(m_folder.constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// Writes zeros until the file system says it is full.
bool fillUp(const QString &folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, '\0');
    while (filler.write(block) == block.size()) {
    }
    return true;
}

// An old log filling most of a page: tmpfs hands out whole pages, so only
// the rest of this one is left for the launcher's first lines.
bool writeOldLog(const QString &path)
{
    QFile file(path);
    QByteArray text;
    while (text.size() < 4096 - 300)
        text += QByteArray(63, 'x') + '\n';
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class LogFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void launcherRunsAndLogsToStderr_data();
    void launcherRunsAndLogsToStderr();
    void heldLogLockCostsOneWait();
    void linesKeepTheirPlaceAcrossARotation();
};

void LogFaultsTest::launcherRunsAndLogsToStderr_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<bool>("fileHasLines");

    QTest::newRow("log folder is a file") << "not a folder" << false << false;
    QTest::newRow("log folder is read-only") << "read-only" << false << false;
    QTest::newRow("disk full from the start") << "full" << true << false;
    QTest::newRow("disk fills while running") << "fills" << true << true;
}

void LogFaultsTest::launcherRunsAndLogsToStderr()
{
    QFETCH(QString, fault);
    QFETCH(bool, needsRoot);
    QFETCH(bool, fileHasLines);
    const bool root = geteuid() == 0;
    if (needsRoot && !root)
        QSKIP("a small file system for the log needs root");

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString probe = sandbox.addProbe(
        {{"id", PluginIds::mainWindow}, {"exitAfterStartMs", 0}, {"exitCode", ProbeExitCode}});
    QVERIFY(!probe.isEmpty());
    const QString logs = QFileInfo(sandbox.logFilePath()).path();
    QVERIFY(QDir().mkpath(QFileInfo(logs).path()));

    std::unique_ptr<TmpfsMount> tmpfs;
    if (fault == QLatin1String("not a folder")) {
        QFile file(logs);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (fault == QLatin1String("read-only") && !root) {
        QVERIFY(QDir().mkpath(logs));
        QCOMPARE(chmod(QFile::encodeName(logs).constData(), 0500), 0);
    } else {
        // Root writes into any folder whatever its mode; a file system is
        // read-only or full for root too.
        QVERIFY(QDir().mkpath(logs));
        const bool readOnly = fault == QLatin1String("read-only");
        tmpfs = std::make_unique<TmpfsMount>(
            logs, "size=64k,mode=0700", readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0UL);
        if (!tmpfs->isMounted())
            QSKIP("cannot mount a tmpfs here");
        if (fault == QLatin1String("fills"))
            QVERIFY(writeOldLog(sandbox.logFilePath()));
        if (!readOnly)
            QVERIFY(fillUp(logs));
    }

    const LauncherRun run = sandbox.run({QStringLiteral("--marker")});
    QVERIFY2(run.finished && run.exitCode == ProbeExitCode, qPrintable(sandbox.describe(run)));
    const QStringList calls = ProbeFixture::callsOf(sandbox.journal(probe));
    QVERIFY2(calls.contains(QStringLiteral("start")) && calls.contains(QStringLiteral("shutdown")),
             qPrintable(calls.join(' ')));

    // Nothing lost: what the file did not take is on stderr, and stderr says why.
    const QString errors = readAll(run.stderrPath);
    const QString file = readAll(sandbox.logFilePath());
    QVERIFY2(errors.contains(QStringLiteral("[LOG] cannot write the log file")),
             qPrintable(errors));
    QCOMPARE(file.contains(QStringLiteral(" | ")), fileHasLines);
    const QString all = file + errors;
    for (const QString &line :
         {QStringLiteral("[app run cmd]: "), QStringLiteral("[BOOT]:[main]"),
          QStringLiteral("[BOOT][P-Load S]"), QStringLiteral("[BOOT][P-Boot F]")})
        QVERIFY2(all.contains(line), qPrintable(line));
    QVERIFY(all.contains(QStringLiteral("--marker")));
}

// A log at its size limit whose lock another process holds for good: a
// launch waits for it once, then appends without rotating, and says so once.
void LogFaultsTest::heldLogLockCostsOneWait()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString probe = sandbox.addProbe(
        {{"id", PluginIds::commandLine}, {"offers", QJsonArray{"ICommandLine"}}});
    QVERIFY(sandbox.start());
    QVERIFY(sandbox.waitForJournalCall(probe, QStringLiteral("start")));
    QVERIFY(sandbox.waitForLogMessage(QStringLiteral("[IPC] command server listening")));

    // The same launch unhindered, for comparison.
    QElapsedTimer unhindered;
    unhindered.start();
    const LauncherRun first = sandbox.run({QStringLiteral("orvane://library?unhindered")});
    const qint64 unhinderedMs = unhindered.elapsed();
    QVERIFY2(first.finished && first.exitCode == 0, qPrintable(sandbox.describe(first)));

    // Grown to its limit with copies of a line of its own.
    const QString logPath = sandbox.logFilePath();
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadWrite));
    const QByteArray firstLine = log.readLine();
    QVERIFY(firstLine.contains(" | "));
    QByteArray padding;
    while (padding.size() < 64 * 1024)
        padding += firstLine;
    QVERIFY(log.seek(log.size()));
    while (log.size() < 4 * 1024 * 1024)
        QCOMPARE(log.write(padding), qint64(padding.size()));
    QVERIFY(log.flush());
    QCOMPARE(flock(log.handle(), LOCK_EX), 0);
    const int linesBefore = sandbox.logLines().size();

    QElapsedTimer elapsed;
    elapsed.start();
    const LauncherRun second = sandbox.run({QStringLiteral("orvane://library?x")}, 300000);
    const qint64 tookMs = elapsed.elapsed();
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(sandbox.describe(second)));
    QVERIFY(sandbox.waitForJournalCall(probe, QStringLiteral("handleCommandLine"), 2));
    const QList<LogLine> lines = sandbox.logLines().mid(linesBefore);
    QVERIFY2(lines.size() >= 5, qPrintable(QString::number(lines.size())));

    // Waiting its 2 s at every line would cost lines x 2 s more than the
    // unhindered launch; one wait costs 2 s. Half of the former tells them
    // apart on a loaded machine and in a sanitizer build alike.
    const qint64 boundMs = unhinderedMs + qint64(lines.size()) * 1000;
    QVERIFY2(tookMs < boundMs, qPrintable(QStringLiteral("%1 ms for %2 lines, unhindered %3 ms")
                                              .arg(tookMs)
                                              .arg(lines.size())
                                              .arg(unhinderedMs)));
    QCOMPARE(messagesStartingWith(lines, QStringLiteral("[LOG] the log file is locked")).size(), 1);
    QVERIFY(!QFileInfo::exists(logPath + QStringLiteral(".1")));
}

// Long runs of the end-to-end tests count lines from an index: a log that
// rotates in between must not lose them.
void LogFaultsTest::linesKeepTheirPlaceAcrossARotation()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(!sandbox.addProbe({{"id", PluginIds::commandLine}, {"offers", QJsonArray{"ICommandLine"}}})
                 .isEmpty());
    QVERIFY(sandbox.start());
    QVERIFY(sandbox.waitForLogMessage(QStringLiteral("[IPC] command server listening")));
    QFile log(sandbox.logFilePath());
    QVERIFY(log.open(QIODevice::ReadWrite));
    const QByteArray firstLine = log.readLine();
    QVERIFY(firstLine.contains(" | "));
    QVERIFY(log.seek(log.size()));
    while (log.size() < 4 * 1024 * 1024 - 2 * firstLine.size())
        QCOMPARE(log.write(firstLine), qint64(firstLine.size()));
    log.close();
    const int from = sandbox.logLines().size();

    const LauncherRun second = sandbox.run({QStringLiteral("orvane://library?after")});
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(sandbox.describe(second)));
    QVERIFY(QFileInfo::exists(sandbox.logFilePath() + QStringLiteral(".1")));
    const QList<LogLine> lines = sandbox.logLines().mid(from);
    QVERIFY(!messagesContaining(lines, QStringLiteral("orvane://library?after")).isEmpty());
}

QTEST_GUILESS_MAIN(LogFaultsTest)
#include "tst_log_faults.moc"
