// The real launcher when its log cannot be written: a log folder that is not
// one, a read-only one, a full disk from the start or one that fills while
// the launcher runs. The launcher still runs to its end, and every line that
// does not reach the file goes to stderr.

#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"

#include <QtTest>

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

QTEST_GUILESS_MAIN(LogFaultsTest)
#include "tst_log_faults.moc"
