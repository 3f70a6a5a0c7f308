/*
 * Tests the launcher's registry, which keeps its values in an INI file under XDG_CONFIG_HOME that
 * QSettings can also read and write. init() gives each test an empty folder and makes the shared
 * OLauncher instance reload, after which the tests save and read through that instance and inspect
 * the store, its lock file and their modes directly. They cover value fidelity, refused input,
 * damaged and read-only stores, locking against other writers, and batches that hold changes back
 * until they end. For the case of two launches writing at once, main() can run this executable as
 * a writer child.
 */
#include "olauncher/OLauncher.h"
#include "olauncher/RegistryBatch.h"

#include <QLockFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char writerArgument[] = "--registry-writer";
// The writer child and the test that reads the values back both count to this, so two writers
// leave 400 groups, A0 to A199 and B0 to B199.
constexpr int writesPerProcess = 200;

// Child mode: writes one value into each of `count` groups named <prefix><n>,
// in one batch as a launch does; value by value, the two writers would take
// turns at the lock hundreds of times and a slow machine could push one past
// its bounded wait.
int runWriter(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString prefix = app.arguments().value(2);
    bool allSaved = true;
    // Lives until the function returns, after the exit code is chosen. The code therefore covers
    // the save calls, and the parent reads the store to learn what was really written.
    const RegistryBatch batch;
    for (int n = 0; n < writesPerProcess; ++n) {
        // Renames the group that LauncherGroup stands for, so the same Version key lands in a
        // different group each round.
        OLauncher::instance()->setAppconfigValue(AppConfig::LauncherGroup,
                                                 prefix + QString::number(n));
        // The &= does not short-circuit: a refused value marks the run as failed, but the rest are
        // still saved.
        allSaved &= OLauncher::instance()->saveRegistryValue(
            RegistryPath::CurrentUser, AppConfig::LauncherGroup, RegistryType::Version,
            QString::number(n));
    }
    return allSaved ? 0 : 1;
}

} // namespace

// Registry values kept in a per-test store under XDG_CONFIG_HOME.
class TestRegistry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void roundTrip_data();
    void roundTrip();
    void notStoredReadsEmpty();
    void boolReadsBackAsBool_data();
    void boolReadsBackAsBool();
    void unusableTripleIsRefused_data();
    void unusableTripleIsRefused();
    void damagedStoreDoesNotStopUse();
    void twoProcessesWriteAtOnce();
    void storeIsPrivate();
    void openFolderIsNarrowed();
    void readsWhatQSettingsWrote_data();
    void readsWhatQSettingsWrote();
    void leftoverLockIsTakenOver_data();
    void leftoverLockIsTakenOver();
    void liveOwnerIsWaitedForBriefly();
    void lockLostToQSettingsWriterIsNotWrittenOver();
    void batchWritesOnceAndOnlyOnChange();
    void readOnlyStoreIsLeftAlone();

private:
    QString storePath() const;
    static bool save(RegistryType type, const QVariant &value);
    static QString read(RegistryType type);
    std::unique_ptr<QTemporaryDir> m_configHome;
};

void TestRegistry::init()
{
    m_configHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_configHome->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome->path()));
    // The instance is shared by all tests, so it has to reload after the variable changes. Tests
    // also rename its groups: unusableTripleIsRefused ends with an unusable name, and the next
    // test saves under the usual one.
    OLauncher::instance()->reloadConfiguration();
}

void TestRegistry::cleanup()
{
    m_configHome.reset();
}

QString TestRegistry::storePath() const
{
    return m_configHome->path() + QStringLiteral("/orvane/registry.ini");
}

// Shorthand for the Launcher group of the current user. Inside a batch a true result means the
// value was accepted, not that it is in the file yet.
bool TestRegistry::save(RegistryType type, const QVariant &value)
{
    return OLauncher::instance()->saveRegistryValue(RegistryPath::CurrentUser,
                                                    AppConfig::LauncherGroup, type, value);
}

// Turns the value into text, so a stored empty text and a missing value look the same here.
QString TestRegistry::read(RegistryType type)
{
    return OLauncher::instance()
        ->registryValue(RegistryPath::CurrentUser, AppConfig::LauncherGroup, type)
        .toString();
}

namespace {

// Tells whether a file was written between two moments: replacing it by a renamed copy changes the
// inode, rewriting it in place changes the time.
struct FileStamp
{
    ino_t inode = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp &other) const
    {
        return inode == other.inode && modifiedNs == other.modifiedNs;
    }
};

FileStamp stampOf(const QString &path)
{
    struct stat st;
    // A missing file gives the zero stamp, so two looks at a missing file compare equal. The tests
    // that use this save a value first.
    if (stat(QFile::encodeName(path).constData(), &st) != 0)
        return FileStamp();
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns become 2000000005. The cast
    // comes first so that the product is computed in 64 bits.
    return {st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    // The mask removes the file type and keeps the permission bits: 0100600 becomes 0600. A
    // missing file gives 0, which matches none of the modes expected here.
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

void TestRegistry::storeIsPrivate()
{
    // Neither folder nor store exists yet, so this one save creates both and the modes checked are
    // the ones they are made with.
    QVERIFY(save(RegistryType::Version, QStringLiteral("1")));
    QCOMPARE(modeOf(storePath()), mode_t(0600));
    QCOMPARE(modeOf(QFileInfo(storePath()).path()), mode_t(0700));
}

void TestRegistry::openFolderIsNarrowed()
{
    // A folder an older launcher made 0755, holding a 0644 store.
    const QString folder = QFileInfo(storePath()).path();
    QVERIFY(QDir().mkpath(folder));
    // Set with chmod because the mode mkpath gives depends on the umask.
    QVERIFY(chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    QFile old(storePath());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("[Launcher]\nVersion=1\n");
    old.close();
    QVERIFY(chmod(QFile::encodeName(storePath()).constData(), 0644) == 0);

    // An ordinary save has to narrow both the folder and the store; no separate call is made for
    // it.
    QVERIFY(save(RegistryType::Version, QStringLiteral("2")));
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(modeOf(storePath()), mode_t(0600));
}

// Each row is text that the INI format has to quote or escape, so that plain copying of the
// characters would not bring it back.
void TestRegistry::readsWhatQSettingsWrote_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("path") << QStringLiteral("/opt/Orvane Games/bin/orvane");
    QTest::newRow("commas and semicolons") << QStringLiteral("Orvane, Inc.; games=yes");
    QTest::newRow("quotes and backslashes") << QStringLiteral("C:\\Games\\\"Orvane\"");
    // QSettings can write é as the escape \xe9, after which a plain "a" would read as one more hex
    // digit. The 1 after the last character sets the same trap.
    QTest::newRow("non-ASCII then a hex digit") << QStringLiteral("\u00e9a \u03b2eta \u4e2d1");
    // QSettings uses a leading @ to mark typed values such as @ByteArray, so a text that begins
    // with one is stored with the sign doubled.
    QTest::newRow("leading at sign") << QStringLiteral("@home");
    QTest::newRow("outer blanks") << QStringLiteral("  spaced  ");
    // The literal is split so that the compiler ends the escape at \x01 instead of taking the 2 as
    // a further hex digit.
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc\x01"
                                                          "2");
    QTest::newRow("empty") << QString();
}

void TestRegistry::readsWhatQSettingsWrote()
{
    QFETCH(QString, value);

    // QSettings writes, the store reads and rewrites, QSettings reads back.
    QVERIFY(QDir().mkpath(QFileInfo(storePath()).path()));
    {
        // The inner scope matters: QSettings writes its changes out when destroyed, and the store
        // must find them in the file.
        QSettings settings(storePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Launcher/InstallationName"), value);
        // A group and key the launcher does not use. Saving Version rewrites the store, and this
        // entry has to survive that.
        settings.setValue(QStringLiteral("Other Group/Key With Blanks"), value);
    }
    QCOMPARE(read(RegistryType::InstallationName), value);
    // The value now goes the other way, written by the store, so its escaping has to be what
    // QSettings understands.
    QVERIFY(save(RegistryType::Version, value));
    QCOMPARE(read(RegistryType::Version), value);

    QSettings settings(storePath(), QSettings::IniFormat);
    QCOMPARE(settings.status(), QSettings::NoError);
    QCOMPARE(settings.value(QStringLiteral("Launcher/Version")).toString(), value);
    QCOMPARE(settings.value(QStringLiteral("Launcher/InstallationName")).toString(), value);
    QCOMPARE(settings.value(QStringLiteral("Other Group/Key With Blanks")).toString(), value);
}

void TestRegistry::leftoverLockIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("garbage") << QByteArray("\xff\xfe garbage from a power cut");
    // A process id far above any pid_max.
    QTest::newRow("owner gone") << QByteArray("99999999\norvane\n") +
                                       QSysInfo::machineHostName().toUtf8() + '\n';
}

void TestRegistry::leftoverLockIsTakenOver()
{
    QFETCH(QByteArray, content);

    QVERIFY(QDir().mkpath(QFileInfo(storePath()).path()));
    QFile lock(storePath() + QStringLiteral(".lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(content);
    lock.close();

    // Also a check in itself: QtTest fails the test if the announced message never comes. It must
    // be set up before the call that logs it.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("taking over the store's lock")));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(save(RegistryType::Version, QStringLiteral("5.1")));
    // QSettings waited about 30 s for such a file to grow stale.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(read(RegistryType::Version), QStringLiteral("5.1"));
    // The lock taken over is released as usual, so no file stays behind for the next writer to
    // deal with.
    QVERIFY(!QFile::exists(lock.fileName()));
}

void TestRegistry::liveOwnerIsWaitedForBriefly()
{
    QVERIFY(save(RegistryType::Version, QStringLiteral("old")));
    // A live QSettings writer holds the store's lock.
    QLockFile owner(storePath() + QStringLiteral(".lock"));
    // A timeout of 0 tries once without waiting. The owner is this live process, so the lock must
    // not be taken for a leftover.
    QVERIFY(owner.tryLock(0));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("stayed locked")));
    QElapsedTimer timer;
    timer.start();
    // The save gives up and reports false instead of writing without the lock. The bound below
    // covers the whole wait.
    QVERIFY(!save(RegistryType::Version, QStringLiteral("new")));
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // Read while the lock is still held: reading does not wait for it, and the old value shows
    // that nothing was written.
    QCOMPARE(read(RegistryType::Version), QStringLiteral("old"));

    owner.unlock();
    QVERIFY(save(RegistryType::Version, QStringLiteral("new")));
    QCOMPARE(read(RegistryType::Version), QStringLiteral("new"));
}

void TestRegistry::lockLostToQSettingsWriterIsNotWrittenOver()
{
    QVERIFY(save(RegistryType::Version, QStringLiteral("old")));
    const QString lockPath = storePath() + QStringLiteral(".lock");
    // Declared outside the batch's scope, so that the other writer still holds its lock when the
    // batch ends and tries to write.
    QLockFile writer(lockPath);
    {
        const RegistryBatch batch;
        // Accepted into the batch, so it returns true even though this value will not reach the
        // store.
        QVERIFY(save(RegistryType::Version, QStringLiteral("new")));
        // As when a QSettings writer's QLockFile removes its file just after
        // this batch took it, and the next QSettings writer makes a new one.
        QVERIFY(QFile::remove(lockPath));
        // Possible only because the batch's lock file was just removed; the path now names a
        // different file, owned by this writer.
        QVERIFY(writer.tryLock(0));
        // The warning is expected from the end of the batch, at the closing brace below.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("stayed locked")));
    }
    QVERIFY2(QFile::exists(lockPath), "the other writer's lock file was removed");
    // The batch dropped its change rather than write under a lock that had become someone else's.
    QCOMPARE(read(RegistryType::Version), QStringLiteral("old"));

    writer.unlock();
    QVERIFY(save(RegistryType::Version, QStringLiteral("new")));
    QCOMPARE(read(RegistryType::Version), QStringLiteral("new"));
}

void TestRegistry::batchWritesOnceAndOnlyOnChange()
{
    QVERIFY(save(RegistryType::Version, QStringLiteral("1")));
    QVERIFY(save(RegistryType::KeepExecutablePath, true));
    // Taken after both values are stored, so any later difference comes from the batches.
    const FileStamp before = stampOf(storePath());
    {
        const RegistryBatch batch;
        // The same texts again: no change.
        QVERIFY(save(RegistryType::Version, QStringLiteral("1")));
        // Saved as a bool and compared with what the store already holds, so an equal value must
        // count as no change whatever its type.
        QVERIFY(save(RegistryType::KeepExecutablePath, true));
        QCOMPARE(read(RegistryType::Version), QStringLiteral("1"));
    }
    QVERIFY(stampOf(storePath()) == before);

    {
        const RegistryBatch batch;
        QVERIFY(save(RegistryType::Version, QStringLiteral("2")));
        QVERIFY(save(RegistryType::InstallationName, QStringLiteral("Orvane")));
        // Inside the batch a read already gives the new value, although the file still holds the
        // old one.
        QCOMPARE(read(RegistryType::Version), QStringLiteral("2"));
        // Nothing reaches the store before the batch ends.
        QVERIFY(stampOf(storePath()) == before);
    }
    // Read through QSettings and not the launcher, so the values are seen to be in the file and
    // not just in memory.
    QSettings settings(storePath(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("Launcher/Version")).toString(), QStringLiteral("2"));
    QCOMPARE(settings.value(QStringLiteral("Launcher/InstallationName")).toString(),
             QStringLiteral("Orvane"));
    // No file with this suffix may stay beside the store once the batch is over.
    QVERIFY(!QFile::exists(storePath() + QStringLiteral(".new")));
}

void TestRegistry::readOnlyStoreIsLeftAlone()
{
    QVERIFY(save(RegistryType::Version, QStringLiteral("1")));
    QVERIFY(chmod(QFile::encodeName(storePath()).constData(), 0400) == 0);
    // Mode bits do not bind root, so there the save could succeed and the checks below would not
    // apply.
    if (access(QFile::encodeName(storePath()).constData(), W_OK) == 0)
        QSKIP("this user writes read-only files anyway (root); see the end-to-end fault tests");

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("read-only")));
    // The mode is respected rather than widened: the save is refused with a warning and the old
    // value stays readable.
    QVERIFY(!save(RegistryType::Version, QStringLiteral("2")));
    QCOMPARE(read(RegistryType::Version), QStringLiteral("1"));
}

void TestRegistry::roundTrip_data()
{
    // The enumerations travel as int because a column's type must be known to Qt's meta-type
    // system; roundTrip() casts them back.
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("value");

    QTest::newRow("identifier") << int(AppConfig::InstallationGroup)
                                << int(RegistryType::InstallationId)
                                << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    QTest::newRow("path with spaces and separators")
        << int(AppConfig::LauncherGroup) << int(RegistryType::ExecutablePath)
        << QStringLiteral("/opt/Orvane Games/bin/orvane");
    QTest::newRow("name with comma and quotes")
        << int(AppConfig::LauncherGroup) << int(RegistryType::InstallationName)
        << QStringLiteral("Orvane, \"Deluxe\" edition");
    QTest::newRow("non-ASCII version") << int(AppConfig::LauncherGroup)
                                       << int(RegistryType::Version) << QStringLiteral("5.1 βeta");
}

void TestRegistry::roundTrip()
{
    QFETCH(int, group);
    QFETCH(int, type);
    QFETCH(QString, value);

    OLauncher *launcher = OLauncher::instance();
    QVERIFY(launcher->saveRegistryValue(RegistryPath::CurrentUser, AppConfig(group),
                                        RegistryType(type), value));
    QCOMPARE(
        launcher->registryValue(RegistryPath::CurrentUser, AppConfig(group), RegistryType(type))
            .toString(),
        value);
    QVERIFY(QFileInfo::exists(storePath()));
}

void TestRegistry::notStoredReadsEmpty()
{
    const QVariant value = OLauncher::instance()->registryValue(
        RegistryPath::CurrentUser, AppConfig::LauncherGroup, RegistryType::Version);
    // A missing value comes as an empty text, not as an invalid QVariant, so callers may use
    // toString() or toBool() without asking first.
    QCOMPARE(value.userType(), int(QMetaType::QString));
    QVERIFY(value.toString().isEmpty());
    QVERIFY(!value.toBool());
}

void TestRegistry::boolReadsBackAsBool_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("expected");

    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("false") << QVariant(false) << false;
    // QVariant reads "false", "0" and empty text as false and other text as true, so the spelling
    // has to survive storage.
    QTest::newRow("text true") << QVariant(QStringLiteral("true")) << true;
    QTest::newRow("text false") << QVariant(QStringLiteral("false")) << false;
}

void TestRegistry::boolReadsBackAsBool()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, expected);

    OLauncher *launcher = OLauncher::instance();
    QVERIFY(launcher->saveRegistryValue(RegistryPath::CurrentUser, AppConfig::LauncherGroup,
                                        RegistryType::KeepExecutablePath, stored));
    QCOMPARE(launcher
                 ->registryValue(RegistryPath::CurrentUser, AppConfig::LauncherGroup,
                                 RegistryType::KeepExecutablePath)
                 .toBool(),
             expected);
}

void TestRegistry::unusableTripleIsRefused_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<QString>("groupName");
    QTest::addColumn<int>("type");

    QTest::newRow("unknown path") << 7 << QStringLiteral("Launcher") << int(RegistryType::Version);
    QTest::newRow("unknown type") << 0 << QStringLiteral("Launcher") << 99;
    QTest::newRow("empty group") << 0 << QString() << int(RegistryType::Version);
    // A slash separates group from key, so with this name the Version key would end up below
    // Installation instead of in a group of its own.
    QTest::newRow("group reaching another group")
        << 0 << QStringLiteral("Installation/InstallationId") << int(RegistryType::Version);
}

void TestRegistry::unusableTripleIsRefused()
{
    QFETCH(int, path);
    QFETCH(QString, groupName);
    QFETCH(int, type);

    OLauncher *launcher = OLauncher::instance();
    // Changes the shared instance, so the bad name stays in force until init() reloads the
    // configuration for the next row or test.
    launcher->setAppconfigValue(AppConfig::LauncherGroup, groupName);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no registry value")));
    QVERIFY(!launcher->saveRegistryValue(RegistryPath(path), AppConfig::LauncherGroup,
                                         RegistryType(type), QStringLiteral("x")));
    // Refused before anything is touched on disk: not even an empty store is created.
    QVERIFY(!QFileInfo::exists(storePath()));
}

void TestRegistry::damagedStoreDoesNotStopUse()
{
    QVERIFY(QDir().mkpath(QFileInfo(storePath()).path()));
    QFile store(storePath());
    QVERIFY(store.open(QIODevice::WriteOnly));
    // The size is given because the first byte is zero and would end the text at once. The 20
    // bytes are the 19 written out and the literal's closing zero.
    store.write(QByteArray("\x00\x01\xff\xfe[[[garbage\n=\n\x80\x81", 20));
    store.close();

    OLauncher *launcher = OLauncher::instance();
    QVERIFY(launcher
                ->registryValue(RegistryPath::CurrentUser, AppConfig::LauncherGroup,
                                RegistryType::Version)
                .toString()
                .isEmpty());
    // Saving into the damaged store has to work as well, and the value must then be readable from
    // it.
    QVERIFY(launcher->saveRegistryValue(RegistryPath::CurrentUser, AppConfig::LauncherGroup,
                                        RegistryType::Version, QStringLiteral("5.1.0")));
    QCOMPARE(launcher
                 ->registryValue(RegistryPath::CurrentUser, AppConfig::LauncherGroup,
                                 RegistryType::Version)
                 .toString(),
             QStringLiteral("5.1.0"));
}

void TestRegistry::twoProcessesWriteAtOnce()
{
    // Two launches writing at the same moment must not lose each other's values.
    QProcess first;
    QProcess second;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString self = QCoreApplication::applicationFilePath();
    // Both children inherit the XDG_CONFIG_HOME that init() set, so they write to the same store.
    // The prefixes keep their groups apart, so a missing value means one writer overwrote the
    // other.
    first.start(self, {QString::fromLatin1(writerArgument), QStringLiteral("A")});
    second.start(self, {QString::fromLatin1(writerArgument), QStringLiteral("B")});
    QVERIFY(first.waitForFinished(120000));
    QVERIFY(second.waitForFinished(120000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);

    OLauncher *launcher = OLauncher::instance();
    // Reads all 400 groups from the parent, which wrote none of them, so each value must have come
    // through the store.
    for (const QString &prefix : {QStringLiteral("A"), QStringLiteral("B")}) {
        for (int n = 0; n < writesPerProcess; ++n) {
            launcher->setAppconfigValue(AppConfig::LauncherGroup, prefix + QString::number(n));
            QCOMPARE(launcher
                         ->registryValue(RegistryPath::CurrentUser, AppConfig::LauncherGroup,
                                         RegistryType::Version)
                         .toString(),
                     QString::number(n));
        }
    }
}

int main(int argc, char **argv)
{
    // Checked before QtTest sees the arguments, as it would reject this one. A third entry is
    // required because the writer takes its prefix from it.
    if (argc >= 3 && qstrcmp(argv[1], writerArgument) == 0)
        return runWriter(argc, argv);
    QCoreApplication app(argc, argv);
    TestRegistry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_registry.moc"
