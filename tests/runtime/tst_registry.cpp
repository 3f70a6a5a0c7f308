#include "olauncher/OLauncher.h"

#include <QtTest>

namespace {

const char writerArgument[] = "--registry-writer";
constexpr int writesPerProcess = 200;

// Child mode: writes one value into each of `count` groups named <prefix><n>.
int runWriter(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString prefix = app.arguments().value(2);
    bool allSaved = true;
    for (int n = 0; n < writesPerProcess; ++n) {
        OLauncher::instance()->setAppconfigValue(AppConfig::LauncherGroup,
                                                 prefix + QString::number(n));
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

private:
    QString storePath() const;
    std::unique_ptr<QTemporaryDir> m_configHome;
};

void TestRegistry::init()
{
    m_configHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_configHome->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome->path()));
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

void TestRegistry::roundTrip_data()
{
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
    QTest::newRow("group reaching another group")
        << 0 << QStringLiteral("Installation/InstallationId") << int(RegistryType::Version);
}

void TestRegistry::unusableTripleIsRefused()
{
    QFETCH(int, path);
    QFETCH(QString, groupName);
    QFETCH(int, type);

    OLauncher *launcher = OLauncher::instance();
    launcher->setAppconfigValue(AppConfig::LauncherGroup, groupName);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no registry value")));
    QVERIFY(!launcher->saveRegistryValue(RegistryPath(path), AppConfig::LauncherGroup,
                                         RegistryType(type), QStringLiteral("x")));
    QVERIFY(!QFileInfo::exists(storePath()));
}

void TestRegistry::damagedStoreDoesNotStopUse()
{
    QVERIFY(QDir().mkpath(QFileInfo(storePath()).path()));
    QFile store(storePath());
    QVERIFY(store.open(QIODevice::WriteOnly));
    store.write(QByteArray("\x00\x01\xff\xfe[[[garbage\n=\n\x80\x81", 20));
    store.close();

    OLauncher *launcher = OLauncher::instance();
    QVERIFY(launcher
                ->registryValue(RegistryPath::CurrentUser, AppConfig::LauncherGroup,
                                RegistryType::Version)
                .toString()
                .isEmpty());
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
    first.start(self, {QString::fromLatin1(writerArgument), QStringLiteral("A")});
    second.start(self, {QString::fromLatin1(writerArgument), QStringLiteral("B")});
    QVERIFY(first.waitForFinished(120000));
    QVERIFY(second.waitForFinished(120000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);

    OLauncher *launcher = OLauncher::instance();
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
    if (argc >= 3 && qstrcmp(argv[1], writerArgument) == 0)
        return runWriter(argc, argv);
    QCoreApplication app(argc, argv);
    TestRegistry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_registry.moc"
