// The registry store under faults, through the real launcher: a damaged,
// read-only or locked store, a folder it cannot write, and writers killed
// half-way. Start-up always goes on, and a good store is never replaced by a
// broken one.

#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>
#include <QUuid>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stands in both places where the store keeps the id, so the two agree and a launch has no reason
// to make a new one. Finding it again later shows that the store was kept.
const QString Identifier = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");
const QString StalePath = QStringLiteral("/opt/elsewhere/orvane");
// Each entry takes about 51 bytes, so the padding adds roughly 1 MB to the store.
constexpr int PaddingEntries = 20000;

// A complete store whose executable path is out of date, so a launch
// rewrites it; padded so that writing it takes a while.
QByteArray goodStore(const QString &executablePath, int padding)
{
    QByteArray text = "[Installation]\nInstallationId=" + Identifier.toUtf8() +
                      "\n\n[Launcher]\nInstallationIdCopy=" + Identifier.toUtf8() +
                      "\nExecutablePath=" + executablePath.toUtf8() +
                      "\nInstallationName=Orvane\nVersion=10.41\n";
    if (padding > 0) {
        text += "\n[Padding]\n";
        for (int n = 0; n < padding; ++n)
            text += "entry" + QByteArray::number(n) + "=" + QByteArray(40, 'p') + '\n';
    }
    return text;
}

// QSaveFile writes to a temporary file and renames it on commit, so the store appears whole or not
// at all. The folder is made first, because before the first launch it may be missing. Comparing
// the size catches a short write.
bool writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

// A file that cannot be opened gives an empty array, so comparing it with a store's text fails
// rather than passes.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The inode changes when a file is replaced by a rename, the time when it is written in place, so
// the pair catches both ways of saving. The time is in nanoseconds: 2 s and 5 ns give 2000000005.
// A missing file gives two zeros.
QPair<qint64, qint64> stampOf(const QString &path)
{
    struct stat st;
    if (stat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    return {qint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Follows links, and gives 0 when the path cannot be read, which fails against the modes expected
// below.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Level and text must meet in the same line; the text in an informational line does not count.
bool hasWarning(const QList<LogLine> &log, const QString &text)
{
    return std::any_of(log.cbegin(), log.cend(), [&](const LogLine &line) {
        return line.level == QLatin1String("warning") && line.message.contains(text);
    });
}

// Makes a file or folder unwritable for this user. Root ignores modes, so
// root sets the immutable attribute instead; undone when the guard ends.
class Unwritable
{
public:
    explicit Unwritable(const QString &path)
        : m_path(path)
    {
        if (geteuid() != 0) {
            // A folder keeps its x bit (0500), so the store inside can still be opened and read;
            // only making, renaming and deleting entries is blocked.
            m_ok = chmod(QFile::encodeName(path).constData(),
                         QFileInfo(path).isDir() ? 0500 : 0400) == 0;
            return;
        }
        // Set before the command runs, so the destructor takes the chattr way even when setting
        // the attribute failed.
        m_immutable = true;
        // execute() gives a negative number when the program cannot be started, so a machine
        // without chattr ends as not ok and the test is skipped.
        m_ok = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
    }
    // Without root it sets the fixed modes 0700 or 0600, not the ones the path had before, which
    // suits the private store it is used on.
    ~Unwritable()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        else
            chmod(QFile::encodeName(m_path).constData(), QFileInfo(m_path).isDir() ? 0700 : 0600);
    }
    bool isOk() const { return m_ok; }

private:
    QString m_path;
    bool m_ok = false;
    bool m_immutable = false;
};

} // namespace

// Each test makes its own sandbox and with it its own store, so no test sees what an earlier one
// damaged, and they can run alone or in any order.
class RegistryFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void garbageStoreIsReplacedAndStartupGoesOn();
    void unwritableStoreIsLeftAlone_data();
    void unwritableStoreIsLeftAlone();
    void leftoverLockDoesNotStallTheStart_data();
    void leftoverLockDoesNotStallTheStart();
    void liveLockOwnerDelaysTheStartOnlyBriefly();
    void storeIsPrivateAndUnchangedLaunchWritesNothing();
    void killedWriterNeverLeavesAHalfStore();
};

void RegistryFaultsTest::garbageStoreIsReplacedAndStartupGoesOn()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString probe = sandbox.addProbe(ProbeFixture::exitingProbe(PluginIds::mainWindow));
    // The bytes hold no zero, because QByteArray takes a literal only up to the first one.
    QVERIFY(writeFile(sandbox.registryFilePath(),
                      QByteArray("\x01\xff\xfe[[[garbage\n=\nno equals sign\n\x80\x81")));

    const LauncherRun run = sandbox.run();
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    // The probe's start call shows that start-up got past the registry and on to the plugins.
    QVERIFY(ProbeFixture::callsOf(sandbox.journal(probe)).contains(QStringLiteral("start")));
    QVERIFY(hasWarning(sandbox.logLines(), QStringLiteral("the store is damaged")));

    QSettings store(sandbox.registryFilePath(), QSettings::IniFormat);
    // Opening the file again with QSettings checks the syntax of the whole store, not just the two
    // values read below.
    QCOMPARE(store.status(), QSettings::NoError);
    const QString master = store.value(QStringLiteral("Installation/InstallationId")).toString();
    // QUuid turns text that is no valid id into the null id, so this also rejects an empty or
    // mangled value.
    QVERIFY(!QUuid(master).isNull());
    QCOMPARE(store.value(QStringLiteral("Launcher/InstallationIdCopy")).toString(), master);
}

void RegistryFaultsTest::unwritableStoreIsLeftAlone_data()
{
    QTest::addColumn<bool>("folder"); // the folder rather than the file
    QTest::addColumn<QString>("warning");

    // Where only the file's mode forbids writing, a rename in the folder could still replace it,
    // so the launcher has to respect that mode itself. In the second row the lock file beside the
    // store cannot be made.
    QTest::newRow("read-only store") << false << QStringLiteral("the store is read-only");
    QTest::newRow("folder not writable") << true << QStringLiteral("cannot open the store's lock");
}

void RegistryFaultsTest::unwritableStoreIsLeftAlone()
{
    QFETCH(bool, folder);
    QFETCH(QString, warning);

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString probe = sandbox.addProbe(ProbeFixture::exitingProbe(PluginIds::mainWindow));
    // The out-of-date path gives the launcher a reason to write. With a current one the store
    // would stay the same even without any protection.
    const QByteArray before = goodStore(StalePath, 0);
    QVERIFY(writeFile(sandbox.registryFilePath(), before));

    // Declared after the sandbox, so it is destroyed first and the folder is writable again by the
    // time the sandbox goes.
    const Unwritable guard(folder ? QFileInfo(sandbox.registryFilePath()).path()
                                  : sandbox.registryFilePath());
    if (!guard.isOk())
        QSKIP("cannot make the store unwritable here (as root this needs chattr)");

    const LauncherRun run = sandbox.run();
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    QVERIFY(ProbeFixture::callsOf(sandbox.journal(probe)).contains(QStringLiteral("start")));
    QVERIFY2(hasWarning(sandbox.logLines(), warning), qPrintable(sandbox.describe(run)));
    // Byte for byte, so even a rewrite with the same values in another order would fail.
    QCOMPARE(readFile(sandbox.registryFilePath()), before);
}

void RegistryFaultsTest::leftoverLockDoesNotStallTheStart_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning");

    QTest::newRow("not a lock") << QByteArray("\x93\xa7 half a block from a power cut")
                                << QStringLiteral("not a lock");
    // Laid out as QLockFile writes it: process id, program name, host name. The id is above the
    // highest one Linux gives out (4194304), so no such process can run. The host must be this
    // machine's, since an owner elsewhere cannot be checked for life.
    QTest::newRow("owner gone") << QByteArray("99999999\norvane\n") +
                                       QSysInfo::machineHostName().toUtf8() + '\n'
                                << QStringLiteral("left by process 99999999, which is gone");
}

void RegistryFaultsTest::leftoverLockDoesNotStallTheStart()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    sandbox.addProbe(ProbeFixture::exitingProbe(PluginIds::mainWindow));
    // The lock's name is the store's path with ".lock" added, and the launcher looks for it there.
    // The store itself is missing, so this launch has to create it.
    QVERIFY(writeFile(sandbox.registryFilePath() + QStringLiteral(".lock"), content));

    QElapsedTimer timer;
    timer.start();
    const LauncherRun run = sandbox.run();
    // Such a file used to hold every start for about 30 s.
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    // The limit leaves room for a slow machine and still lies clearly below the old wait.
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(hasWarning(sandbox.logLines(), warning), qPrintable(sandbox.describe(run)));
    // A valid id in the store shows that the leftover was cleared and the store written, not that
    // the launcher gave up on saving.
    QVERIFY(!QUuid(sandbox.registryValue(QStringLiteral("Installation/InstallationId")).toString())
                 .isNull());
}

void RegistryFaultsTest::liveLockOwnerDelaysTheStartOnlyBriefly()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString probe = sandbox.addProbe(ProbeFixture::exitingProbe(PluginIds::mainWindow));
    QVERIFY(writeFile(sandbox.registryFilePath(), goodStore(StalePath, 0)));
    // A writer that holds the lock and never lets go, e.g. a stopped process.
    QLockFile owner(sandbox.registryFilePath() + QStringLiteral(".lock"));
    // The lock names this test's own process, which is alive, so the launcher cannot treat it as a
    // leftover. It is held until the test returns, past the whole launch.
    QVERIFY(owner.tryLock(0));

    const LauncherRun run = sandbox.run();
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    QVERIFY(ProbeFixture::callsOf(sandbox.journal(probe)).contains(QStringLiteral("start")));
    QVERIFY2(hasWarning(sandbox.logLines(), QStringLiteral("stayed locked")),
             qPrintable(sandbox.describe(run)));
    // The path is still the old one: without the lock the launcher went on but did not write.
    QCOMPARE(sandbox.registryValue(QStringLiteral("Launcher/ExecutablePath")).toString(),
             StalePath);
}

void RegistryFaultsTest::storeIsPrivateAndUnchangedLaunchWritesNothing()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    sandbox.addProbe(ProbeFixture::exitingProbe(PluginIds::mainWindow));
    // The comma in the name matters. QSettings reads an unquoted comma as a list separator, so the
    // name comes back whole only if it was stored in quotes.
    QVERIFY(sandbox.writeInstallationInfo(QStringLiteral("Orvane, Inc."), QStringLiteral("10.41")));

    LauncherRun run = sandbox.run();
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    const QString store = sandbox.registryFilePath();
    QCOMPARE(modeOf(store), mode_t(0600));
    QCOMPARE(modeOf(QFileInfo(store).path()), mode_t(0700));
    QCOMPARE(sandbox.registryValue(QStringLiteral("Launcher/InstallationName")).toString(),
             QStringLiteral("Orvane, Inc."));

    // Taken after the first launch, which had to write; the second finds all values current and
    // must leave both inode and time alone.
    const auto written = stampOf(store);
    run = sandbox.run();
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    QCOMPARE(stampOf(store), written);
}

void RegistryFaultsTest::killedWriterNeverLeavesAHalfStore()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    sandbox.addProbe(ProbeFixture::exitingProbe(PluginIds::mainWindow));
    const QString store = sandbox.registryFilePath();
    // The same form in which a launch stores its own path, so the two can be compared as text.
    const QString ownPath = QDir::toNativeSeparators(sandbox.executablePath());

    // How long a whole launch takes here, to spread the kills over it.
    QVERIFY(writeFile(store, goodStore(StalePath, PaddingEntries)));
    QElapsedTimer timer;
    timer.start();
    const LauncherRun full = sandbox.run();
    QVERIFY2(full.finished && full.exitCode == 0, qPrintable(sandbox.describe(full)));
    // bounded() needs a range above zero, and the floor of 200 ms also keeps some spread on a fast
    // machine. A launch of 1500 ms gives kills from 0 to 1499 ms after the start.
    const int launchMs = int(qMax<qint64>(timer.elapsed(), 200));

    constexpr int Kills = 12;
    int rewritten = 0;
    for (int n = 0; n < Kills; ++n) {
        // Each round has its own old path, such as /opt/elsewhere/orvane3, so a store left over
        // from an earlier round cannot pass for this one's.
        const QString stale = StalePath + QString::number(n);
        QVERIFY(writeFile(store, goodStore(stale, PaddingEntries)));
        QProcess *launch = sandbox.start();
        QTest::qWait(int(QRandomGenerator::global()->bounded(launchMs)));
        sandbox.kill(launch);

        QSettings settings(store, QSettings::IniFormat);
        QCOMPARE(settings.status(), QSettings::NoError);
        QCOMPARE(settings.value(QStringLiteral("Installation/InstallationId")).toString(),
                 Identifier);
        settings.beginGroup(QStringLiteral("Padding"));
        // A store cut off at a line's end would still parse without error; only the full count of
        // 20000 shows that nothing is missing.
        QCOMPARE(settings.childKeys().size(), PaddingEntries);
        // Without this the next key would be looked up inside the Padding group and come back
        // empty.
        settings.endGroup();
        const QString path = settings.value(QStringLiteral("Launcher/ExecutablePath")).toString();
        // Old or new are both fine, depending on when the kill came; anything else would be a mix.
        QVERIFY2(path == stale || path == ownPath, qPrintable(path));
        // Only reported, never checked, because the moment of each kill is random and the count
        // can be anything from 0 to 12.
        rewritten += path == ownPath ? 1 : 0;
    }
    qInfo() << "kills after the store was replaced:" << rewritten << "of" << Kills;
    // Killed writers leave no pile of scratch files behind.
    const QStringList left = QDir(QFileInfo(store).path()).entryList(QDir::Files | QDir::Hidden);
    // Beside the scratch file, QSettings' lock and temporary file of the last
    // killed writer may stay; the next writer removes them.
    const QStringList allowed = {QStringLiteral("registry.ini"), QStringLiteral("registry.ini.new"),
                                 QStringLiteral("registry.ini.lock")};
    // Counts names with a dot after ".new", so the scratch file itself is not among them.
    int besideScratch = 0;
    for (const QString &name : left) {
        besideScratch += name.startsWith(QLatin1String("registry.ini.new.")) ? 1 : 0;
        QVERIFY2(allowed.contains(name) || name.startsWith(QLatin1String("registry.ini.new.")),
                 qPrintable(left.join(QLatin1Char(' '))));
    }
    // Two are what a single killed writer can leave: a lock and a temporary file. After twelve
    // kills a higher count would mean that later writers do not clean up.
    QVERIFY2(besideScratch <= 2, qPrintable(left.join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(RegistryFaultsTest)
#include "tst_registry_faults.moc"
