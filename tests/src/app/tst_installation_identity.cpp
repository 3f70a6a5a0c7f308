// The installation identity against the real runtime library's registry and
// configuration, with an "xdata" file next to this test executable.

#include "InstallationIdentity.h"

#include "olauncher/OLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <cstdio>

#include <sys/stat.h>

namespace {

// Null and not just empty: sync() leaves a key out of the xdata file when its value is null.
const QString Absent; // a null string: the value is not stored / not in the file
const QString UuidA = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");
const QString UuidB = QStringLiteral("0e984725-c51c-4bf4-9960-e1c80e27aba0");

// Special expectations.
const QString NewId = QStringLiteral("<new>");       // a fresh id in WithoutBraces form
// Neither marker can be a valid identifier, so sync() can tell them from a text expected
// literally.
const QString SameAsMaster = QStringLiteral("<id>"); // the master's final text

// Goes through the same registry singleton as the code under test. Tests point it at a store of
// their own by changing XDG_CONFIG_HOME beforehand.
QVariant stored(AppConfig group, RegistryType type)
{
    return OLauncher::instance()->registryValue(RegistryPath::CurrentUser, group, type);
}

void store(AppConfig group, RegistryType type, const QString &value)
{
    OLauncher::instance()->saveRegistryValue(RegistryPath::CurrentUser, group, type,
                                             value.isNull() ? QString() : value);
}

// The directory of the executable is shared by the tests in it, so cleanup() has to remove the
// file after each one.
QString xdataPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/xdata");
}

void writeXdata(const QByteArray &text)
{
    QFile xdata(xdataPath());
    QVERIFY(xdata.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is flushed and closed as the object leaves scope, so the text is on disk when the
    // caller goes on.
    xdata.write(text);
}

// Identity of a file version: a rewrite changes the inode (or at least the time).
QPair<qint64, qint64> stampOf(const QString &path)
{
    struct stat st;
    // A missing file gives a zero inode, which unchangedLaunchWritesNothing() checks for.
    if (stat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    // Seconds and nanoseconds are joined into one number, 2 s and 5 ns giving 2000000005, so that
    // two writes within the same second can still differ.
    return {qint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Shared by main() and the racing test, which starts this very executable again as its child
// launches.
const char syncArgument[] = "--sync-identity";

// Child mode: one launch's sync against the store XDG_CONFIG_HOME names;
// prints the identifier it handed to the configuration.
int runSync(int argc, char **argv)
{
    // The application object has to exist before the sync, because the paths of the executable and
    // of the xdata file beside it are taken from it.
    QCoreApplication app(argc, argv);
    syncInstallationIdentity();
    // No line end is added: the parent takes the whole output as the identifier.
    std::fputs(qPrintable(OLConfig(AppConfig::InstallationId).toString()), stdout);
    return 0;
}

} // namespace

// The tests prepare a registry and an xdata file, run syncInstallationIdentity() and read back the
// registry and the configuration. The sync table covers one launch from many starting states, the
// next tests the parsing of identifiers and a second launch that must write nothing. The last one
// runs the sync in several processes at once.
class InstallationIdentityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void sync_data();
    void sync();
    void wholeTextIsTheUuid_data();
    void wholeTextIsTheUuid();
    void unchangedLaunchWritesNothing_data();
    void unchangedLaunchWritesNothing();
    void racingLaunchesAgreeOnOneIdentifier();

private:
    // Removed with its contents when the test object goes. The tests replace only the
    // configuration directory by one of their own.
    QTemporaryDir m_home;
};

void InstallationIdentityTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Set before the first test uses the runtime library, to keep its files out of the home of
    // whoever runs the tests.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/cache")));
}

void InstallationIdentityTest::cleanup()
{
    // Without this, a row that wants no xdata file would find the one an earlier row left.
    QFile::remove(xdataPath());
}

// A row gives the five stored values, then the file, then the expected results. Many rows start
// from the same settled state, UuidA in both places with ini1 and v1 stored, and change one thing
// in it.
void InstallationIdentityTest::sync_data()
{
    QTest::addColumn<QString>("master");  // 0, 40, 4 before
    QTest::addColumn<QString>("copy");    // 0, 39, 3 before
    QTest::addColumn<QString>("guard");   // 0, 39, 7 before
    QTest::addColumn<QString>("name");    // 0, 39, 6 before
    QTest::addColumn<QString>("version"); // 0, 39, 2 before
    QTest::addColumn<bool>("xdataExists");
    QTest::addColumn<QString>("iniName");
    QTest::addColumn<QString>("iniVersion");
    QTest::addColumn<QString>("expectedMaster");
    QTest::addColumn<QString>("expectedCopy");
    // When false, the path stored before the sync must still be there afterwards.
    QTest::addColumn<bool>("pathWritten");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("expectedVersion");

    const QString ini1 = QStringLiteral("Orvane");
    const QString v1 = QStringLiteral("10.41.210.1001");
    const QString v0 = QStringLiteral("10.40.0.1");

    QTest::newRow("first launch") << Absent << Absent << Absent << Absent << Absent << true << ini1
                                  << v1 << NewId << SameAsMaster << true << ini1 << v1;
    // Master and copy are compared as identifiers, not as text: braces on one side make no
    // difference, so both keep their spelling.
    QTest::newRow("braces in master, none in copy: nothing to write")
        << QLatin1Char('{') + UuidA + QLatin1Char('}') << UuidA << Absent << ini1 << v1 << true
        << ini1 << v1 << QLatin1Char('{') + UuidA + QLatin1Char('}') << UuidA << true << ini1 << v1;
    // A needless rewrite would show, since the copy would then come back in lower case.
    QTest::newRow("upper-case copy of the same id is left alone")
        << UuidA << UuidA.toUpper() << Absent << ini1 << v1 << true << ini1 << v1 << UuidA
        << UuidA.toUpper() << true << ini1 << v1;
    QTest::newRow("invalid master is replaced, copy follows")
        << QStringLiteral("not-a-uuid") << QStringLiteral("not-a-uuid") << Absent << ini1 << v1
        << true << ini1 << v1 << NewId << SameAsMaster << true << ini1 << v1;
    // This text parses, but QUuid counts it as null, so it is treated like a missing identifier.
    QTest::newRow("all-zero master is replaced")
        << QUuid().toString(QUuid::WithoutBraces) << Absent << Absent << ini1 << v1 << true << ini1
        << v1 << NewId << SameAsMaster << true << ini1 << v1;
    QTest::newRow("copy differing from master is overwritten")
        << UuidA << UuidB << Absent << ini1 << v1 << true << ini1 << v1 << UuidA << UuidA << true
        << ini1 << v1;
    QTest::newRow("copy missing is written") << UuidA << Absent << Absent << ini1 << v1 << true
                                             << ini1 << v1 << UuidA << UuidA << true << ini1 << v1;
    QTest::newRow("guard set: executable path not written")
        << UuidA << UuidA << QStringLiteral("true") << ini1 << v1 << true << ini1 << v1 << UuidA
        << UuidA << false << ini1 << v1;
    // The guard's value is read: merely having one stored does not block the write.
    QTest::newRow("guard false: executable path written")
        << UuidA << UuidA << QStringLiteral("false") << ini1 << v1 << true << ini1 << v1 << UuidA
        << UuidA << true << ini1 << v1;
    QTest::newRow("stored version wins over the file")
        << UuidA << UuidA << Absent << ini1 << v0 << true << ini1 << v1 << UuidA << UuidA << true
        << ini1 << v0;
    // Name and version are filled in separately: the stored name stays while the missing version
    // comes from the file.
    QTest::newRow("stored name is kept")
        << UuidA << UuidA << Absent << QStringLiteral("Renamed") << Absent << true << ini1 << v1
        << UuidA << UuidA << true << QStringLiteral("Renamed") << v1;
    QTest::newRow("no xdata file: empty name and version")
        << UuidA << UuidA << Absent << Absent << Absent << false << Absent << Absent << UuidA
        << UuidA << true << QString() << QString();
    // A valid identifier at the front is not enough; wholeTextIsTheUuid() goes through the forms
    // that count.
    QTest::newRow("master with garbage after a valid UUID is replaced")
        << UuidA + QStringLiteral("GARBAGE") << UuidA << Absent << ini1 << v1 << true << ini1 << v1
        << NewId << SameAsMaster << true << ini1 << v1;
    QTest::newRow("master with a lone brace is replaced")
        << QLatin1Char('{') + UuidA << UuidA << Absent << ini1 << v1 << true << ini1 << v1 << NewId
        << SameAsMaster << true << ini1 << v1;
    // The same strictness holds for the copy: it is no match for the master just because it begins
    // with it.
    QTest::newRow("copy with garbage after the master's UUID is overwritten")
        << UuidA << UuidA + QStringLiteral("GARBAGE") << Absent << ini1 << v1 << true << ini1 << v1
        << UuidA << UuidA << true << ini1 << v1;
    // QSettings reads an unquoted comma in an INI value as a list separator, and such a list does
    // not convert to one string. The name has to arrive whole all the same.
    QTest::newRow("name with a comma is taken as written")
        << UuidA << UuidA << Absent << Absent << Absent << true << QStringLiteral("Orvane, Inc.")
        << v1 << UuidA << UuidA << true << QStringLiteral("Orvane, Inc.") << v1;
    QTest::newRow("xdata without the keys: empty name and version")
        << UuidA << UuidA << Absent << Absent << Absent << true << Absent << Absent << UuidA
        << UuidA << true << QString() << QString();
}

void InstallationIdentityTest::sync()
{
    QFETCH(QString, master);
    QFETCH(QString, copy);
    QFETCH(QString, guard);
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(bool, xdataExists);
    QFETCH(QString, iniName);
    QFETCH(QString, iniVersion);
    QFETCH(QString, expectedMaster);
    QFETCH(QString, expectedCopy);
    QFETCH(bool, pathWritten);
    QFETCH(QString, expectedName);
    QFETCH(QString, expectedVersion);

    // A registry of its own for every row.
    QTemporaryDir config;
    QVERIFY(config.isValid());
    // Has to come before the first store(), as both the preparation and the sync go to the
    // registry this names.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));

    store(AppConfig::InstallationGroup, RegistryType::InstallationId, master);
    store(AppConfig::LauncherGroup, RegistryType::InstallationIdCopy, copy);
    store(AppConfig::LauncherGroup, RegistryType::KeepExecutablePath, guard);
    store(AppConfig::LauncherGroup, RegistryType::InstallationName, name);
    store(AppConfig::LauncherGroup, RegistryType::Version, version);
    // Cannot be the path of this executable, so a value left alone can be told from one written
    // anew.
    const QString previousPath = QStringLiteral("/opt/elsewhere/orvane");
    store(AppConfig::LauncherGroup, RegistryType::ExecutablePath, previousPath);
    if (xdataExists) {
        // Lives only in this block, so it is flushed and closed before the sync reads the file.
        QFile xdata(xdataPath());
        QVERIFY(xdata.open(QIODevice::WriteOnly));
        xdata.write("[Info]\n");
        if (!iniName.isNull())
            xdata.write("name=" + iniName.toUtf8() + '\n');
        if (!iniVersion.isNull())
            xdata.write("version=" + iniVersion.toUtf8() + '\n');
    }

    syncInstallationIdentity();

    const QString finalMaster =
        stored(AppConfig::InstallationGroup, RegistryType::InstallationId).toString();
    // A fresh identifier cannot be known beforehand, so its form is checked instead: 32 hex digits
    // and 4 hyphens make 36 characters without braces, in lower case, and it must differ from what
    // was stored.
    if (expectedMaster == NewId) {
        QCOMPARE(finalMaster.size(), 36);
        QVERIFY(!QUuid(finalMaster).isNull());
        QCOMPARE(finalMaster, finalMaster.toLower());
        QVERIFY(finalMaster != master);
    } else {
        QCOMPARE(finalMaster, expectedMaster);
    }
    // The marker is resolved only here, because a fresh master is known only after the sync.
    QCOMPARE(stored(AppConfig::LauncherGroup, RegistryType::InstallationIdCopy).toString(),
             expectedCopy == SameAsMaster ? finalMaster : expectedCopy);
    // The configuration gets the master's spelling, which matters in the rows where the copy is
    // spelled differently.
    QCOMPARE(OLauncher::instance()->getAppConfigValue(AppConfig::InstallationId).toString(),
             finalMaster);

    const QString ownPath = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    QCOMPARE(stored(AppConfig::LauncherGroup, RegistryType::ExecutablePath).toString(),
             pathWritten ? ownPath : previousPath);

    // Where a row expects no name, a null and an empty stored value both pass, as QString compares
    // them as equal.
    QCOMPARE(stored(AppConfig::LauncherGroup, RegistryType::InstallationName).toString(),
             expectedName);
    QCOMPARE(stored(AppConfig::LauncherGroup, RegistryType::Version).toString(), expectedVersion);
    QCOMPARE(OLauncher::instance()->getAppConfigValue(AppConfig::InstalledVersion).toString(),
             expectedVersion);
}

void InstallationIdentityTest::wholeTextIsTheUuid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain") << UuidA << true;
    QTest::newRow("braces") << QLatin1Char('{') + UuidA + QLatin1Char('}') << true;
    QTest::newRow("upper case") << UuidA.toUpper() << true;
    QTest::newRow("garbage after") << UuidA + QStringLiteral("GARBAGE") << false;
    // All of the first 36 characters are right; only the length of 37 gives it away.
    QTest::newRow("one character after") << UuidA + QLatin1Char('0') << false;
    QTest::newRow("opening brace only") << QLatin1Char('{') + UuidA << false;
    QTest::newRow("closing brace only") << UuidA + QLatin1Char('}') << false;
    QTest::newRow("braces and garbage") << QLatin1Char('{') + UuidA + QStringLiteral("}x") << false;
    QTest::newRow("leading blank") << QLatin1Char(' ') + UuidA << false;
    QTest::newRow("not hexadecimal") << QString(UuidA).replace(0, 1, QLatin1Char('g')) << false;
    // Still 36 characters with the same digits in the same order, but the first hyphen stands
    // after nine digits instead of eight.
    QTest::newRow("hyphen misplaced")
        << QStringLiteral("6f9619ff8-b86-d011-b42d-00c04fc964ff") << false;
    QTest::newRow("empty") << QString() << false;
}

void InstallationIdentityTest::wholeTextIsTheUuid()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);

    // A null result is how the function reports text that is not wholly an identifier.
    const QUuid uuid = uuidOfWholeText(text);
    QCOMPARE(!uuid.isNull(), valid);
    // The accepted spellings must all lead to the same value, not just to some valid one.
    if (valid)
        QCOMPARE(uuid, QUuid(UuidA));
}

void InstallationIdentityTest::unchangedLaunchWritesNothing_data()
{
    QTest::addColumn<QByteArray>("xdata"); // empty: no file

    QTest::newRow("with xdata") << QByteArray("[Info]\nname=Orvane\nversion=10.41\n");
    // Here the first launch has nothing but empty values to store. They have to count as stored,
    // or the next launch would write them again.
    QTest::newRow("without xdata: empty name and version stay stored") << QByteArray();
}

void InstallationIdentityTest::unchangedLaunchWritesNothing()
{
    QFETCH(QByteArray, xdata);

    QTemporaryDir config;
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    if (!xdata.isEmpty())
        writeXdata(xdata);
    const QString store = config.path() + QStringLiteral("/orvane/registry.ini");

    syncInstallationIdentity();
    const QString identifier = OLConfig(AppConfig::InstallationId).toString();
    const auto first = stampOf(store);
    // Two missing files would compare as equal below, so the first launch must have left one.
    QVERIFY(first.first != 0);

    syncInstallationIdentity();
    // Same inode and same time: the file was neither replaced nor written in place.
    QCOMPARE(stampOf(store), first);
    QCOMPARE(OLConfig(AppConfig::InstallationId).toString(), identifier);
}

// Launches that find no identifier each have reason to make one, yet one must win and the others
// adopt it. The overlap differs from run to run, so the race is repeated on an empty registry each
// round, with 5 times 4 processes in all.
void InstallationIdentityTest::racingLaunchesAgreeOnOneIdentifier()
{
    constexpr int Rounds = 5;
    constexpr int Launches = 4;
    for (int round = 0; round < Rounds; ++round) {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

        QList<QProcess *> launches;
        for (int n = 0; n < Launches; ++n) {
            auto *launch = new QProcess(this);
            launch->setProcessEnvironment(environment);
            launches.append(launch);
        }
        // The processes are prepared beforehand and started in one go, before the first wait, so
        // that their syncs can overlap.
        for (QProcess *launch : launches)
            launch->start(QCoreApplication::applicationFilePath(),
                          {QString::fromLatin1(syncArgument)});
        // A set keeps each text once, so a size of 1 below means that the four launches printed
        // the same.
        QSet<QString> identifiers;
        for (QProcess *launch : launches) {
            QVERIFY(launch->waitForFinished(120000));
            QCOMPARE(launch->exitCode(), 0);
            identifiers.insert(QString::fromUtf8(launch->readAllStandardOutput()));
            delete launch;
        }
        QCOMPARE(identifiers.size(), 1);

        // This process turns to the round's registry only now that the children have ended, and so
        // reads the final state.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QString master =
            stored(AppConfig::InstallationGroup, RegistryType::InstallationId).toString();
        // Agreeing among themselves is not enough: what the launches printed has to be what was
        // stored.
        QCOMPARE(master, *identifiers.cbegin());
        QCOMPARE(stored(AppConfig::LauncherGroup, RegistryType::InstallationIdCopy).toString(),
                 master);
    }
}

// Written out instead of using a QTest macro because the executable has two roles. The child's
// argument is caught before QTest parses the command line, where it would be refused as an unknown
// option.
int main(int argc, char **argv)
{
    if (argc >= 2 && qstrcmp(argv[1], syncArgument) == 0)
        return runSync(argc, argv);
    QCoreApplication app(argc, argv);
    InstallationIdentityTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_installation_identity.moc"
