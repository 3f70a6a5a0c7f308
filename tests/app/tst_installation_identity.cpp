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

namespace {

const QString Absent; // a null string: the value is not stored / not in the file
const QString UuidA = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");
const QString UuidB = QStringLiteral("0e984725-c51c-4bf4-9960-e1c80e27aba0");

// Special expectations.
const QString NewId = QStringLiteral("<new>");       // a fresh id in WithoutBraces form
const QString SameAsMaster = QStringLiteral("<id>"); // the master's final text

QVariant stored(AppConfig group, RegistryType type)
{
    return OLauncher::instance()->registryValue(RegistryPath::CurrentUser, group, type);
}

void store(AppConfig group, RegistryType type, const QString &value)
{
    OLauncher::instance()->saveRegistryValue(RegistryPath::CurrentUser, group, type,
                                             value.isNull() ? QString() : value);
}

QString xdataPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/xdata");
}

} // namespace

class InstallationIdentityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void sync_data();
    void sync();

private:
    QTemporaryDir m_home;
};

void InstallationIdentityTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/cache")));
}

void InstallationIdentityTest::cleanup()
{
    QFile::remove(xdataPath());
}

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
    QTest::addColumn<bool>("pathWritten");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("expectedVersion");

    const QString ini1 = QStringLiteral("Orvane");
    const QString v1 = QStringLiteral("10.41.210.1001");
    const QString v0 = QStringLiteral("10.40.0.1");

    QTest::newRow("first launch") << Absent << Absent << Absent << Absent << Absent << true << ini1
                                  << v1 << NewId << SameAsMaster << true << ini1 << v1;
    QTest::newRow("braces in master, none in copy: nothing to write")
        << QLatin1Char('{') + UuidA + QLatin1Char('}') << UuidA << Absent << ini1 << v1 << true
        << ini1 << v1 << QLatin1Char('{') + UuidA + QLatin1Char('}') << UuidA << true << ini1 << v1;
    QTest::newRow("upper-case copy of the same id is left alone")
        << UuidA << UuidA.toUpper() << Absent << ini1 << v1 << true << ini1 << v1 << UuidA
        << UuidA.toUpper() << true << ini1 << v1;
    QTest::newRow("invalid master is replaced, copy follows")
        << QStringLiteral("not-a-uuid") << QStringLiteral("not-a-uuid") << Absent << ini1 << v1
        << true << ini1 << v1 << NewId << SameAsMaster << true << ini1 << v1;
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
    QTest::newRow("guard false: executable path written")
        << UuidA << UuidA << QStringLiteral("false") << ini1 << v1 << true << ini1 << v1 << UuidA
        << UuidA << true << ini1 << v1;
    QTest::newRow("stored version wins over the file")
        << UuidA << UuidA << Absent << ini1 << v0 << true << ini1 << v1 << UuidA << UuidA << true
        << ini1 << v0;
    QTest::newRow("stored name is kept")
        << UuidA << UuidA << Absent << QStringLiteral("Renamed") << Absent << true << ini1 << v1
        << UuidA << UuidA << true << QStringLiteral("Renamed") << v1;
    QTest::newRow("no xdata file: empty name and version")
        << UuidA << UuidA << Absent << Absent << Absent << false << Absent << Absent << UuidA
        << UuidA << true << QString() << QString();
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
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));

    store(AppConfig::InstallationGroup, RegistryType::InstallationId, master);
    store(AppConfig::LauncherGroup, RegistryType::InstallationIdCopy, copy);
    store(AppConfig::LauncherGroup, RegistryType::KeepExecutablePath, guard);
    store(AppConfig::LauncherGroup, RegistryType::InstallationName, name);
    store(AppConfig::LauncherGroup, RegistryType::Version, version);
    const QString previousPath = QStringLiteral("/opt/elsewhere/orvane");
    store(AppConfig::LauncherGroup, RegistryType::ExecutablePath, previousPath);
    if (xdataExists) {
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
    if (expectedMaster == NewId) {
        QCOMPARE(finalMaster.size(), 36);
        QVERIFY(!QUuid(finalMaster).isNull());
        QCOMPARE(finalMaster, finalMaster.toLower());
        QVERIFY(finalMaster != master);
    } else {
        QCOMPARE(finalMaster, expectedMaster);
    }
    QCOMPARE(stored(AppConfig::LauncherGroup, RegistryType::InstallationIdCopy).toString(),
             expectedCopy == SameAsMaster ? finalMaster : expectedCopy);
    QCOMPARE(OLauncher::instance()->getAppConfigValue(AppConfig::InstallationId).toString(),
             finalMaster);

    const QString ownPath = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    QCOMPARE(stored(AppConfig::LauncherGroup, RegistryType::ExecutablePath).toString(),
             pathWritten ? ownPath : previousPath);

    QCOMPARE(stored(AppConfig::LauncherGroup, RegistryType::InstallationName).toString(),
             expectedName);
    QCOMPARE(stored(AppConfig::LauncherGroup, RegistryType::Version).toString(), expectedVersion);
    QCOMPARE(OLauncher::instance()->getAppConfigValue(AppConfig::InstalledVersion).toString(),
             expectedVersion);
}

QTEST_GUILESS_MAIN(InstallationIdentityTest)
#include "tst_installation_identity.moc"
