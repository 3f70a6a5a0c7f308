#include "olauncher/OLauncher.h"

#include <QtTest>

#include <cstdio>

namespace {

const char printOemArgument[] = "--print-oem-name";

// Child mode: a fresh process whose first use of the configuration reads the file.
int printOemName(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::fputs(qPrintable(OLConfig(AppConfig::OemName).toString()), stdout);
    return 0;
}

} // namespace

// Built-in configuration values and the read-only overlay file
// "olauncher.ini" next to the executable.
class TestAppConfig : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void defaults_data();
    void defaults();
    void overlay_data();
    void overlay();
    void malformedFileKeepsDefaults();
    void firstUseReadsTheFile();
    void setValueIsSeenByBothReaders();
    void unknownNumberIsInvalid();

private:
    static QString overlayPath();
    static void writeOverlay(const QByteArray &content);
};

QString TestAppConfig::overlayPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/olauncher.ini");
}

void TestAppConfig::writeOverlay(const QByteArray &content)
{
    QFile file(overlayPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    QVERIFY(file.flush());
    // QSettings reuses what it parsed while a file's size and time are
    // unchanged; give each version of the file a time of its own.
    static int version = 0;
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600 - ++version),
                             QFileDevice::FileModificationTime));
}

void TestAppConfig::cleanup()
{
    QFile::remove(overlayPath());
    OLauncher::instance()->reloadConfiguration();
}

void TestAppConfig::defaults_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("server name") << int(AppConfig::CommandServerName)
                                 << QVariant(QStringLiteral("orvane-commands"));
    QTest::newRow("lock name") << int(AppConfig::InstanceLockName)
                               << QVariant(QStringLiteral("orvane-instance"));
    QTest::newRow("OEM name") << int(AppConfig::OemName) << QVariant(QStringLiteral("Orvane"));
    QTest::newRow("system proxy") << int(AppConfig::UseSystemProxy) << QVariant(true);
    QTest::newRow("debugging port") << int(AppConfig::DebuggingPort) << QVariant(0);
    QTest::newRow("forward timeout") << int(AppConfig::ForwardTimeoutMs) << QVariant(10000);
    QTest::newRow("collector") << int(AppConfig::CollectorUrl) << QVariant(QString());
    QTest::newRow("launcher group")
        << int(AppConfig::LauncherGroup) << QVariant(QStringLiteral("Launcher"));
    QTest::newRow("installation group")
        << int(AppConfig::InstallationGroup) << QVariant(QStringLiteral("Installation"));
    QTest::newRow("UI language") << int(AppConfig::UiLanguage) << QVariant(QString());
}

void TestAppConfig::defaults()
{
    QFETCH(int, key);
    QFETCH(QVariant, expected);

    OLauncher::instance()->reloadConfiguration();
    QCOMPARE(OLauncher::instance()->getAppConfigValue(AppConfig(key)), expected);
    QCOMPARE(OLConfig(AppConfig(key)), expected);
}

void TestAppConfig::overlay_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("key");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("text") << QByteArray("[config]\nOemName=Acme Games\n") << int(AppConfig::OemName)
                          << QVariant(QStringLiteral("Acme Games"));
    QTest::newRow("number") << QByteArray("[config]\nDebuggingPort=9223\n")
                            << int(AppConfig::DebuggingPort) << QVariant(9223);
    QTest::newRow("bool false") << QByteArray("[config]\nUseSystemProxy=false\n")
                                << int(AppConfig::UseSystemProxy) << QVariant(false);
    QTest::newRow("text with a comma")
        << QByteArray("[config]\nCollectorUrl=https://stats.example/a,b\n")
        << int(AppConfig::CollectorUrl) << QVariant(QStringLiteral("https://stats.example/a,b"));
    QTest::newRow("other keys stay default")
        << QByteArray("[config]\nOemName=Acme\n") << int(AppConfig::CommandServerName)
        << QVariant(QStringLiteral("orvane-commands"));
    QTest::newRow("bad number keeps default")
        << QByteArray("[config]\nForwardTimeoutMs=soon\n") << int(AppConfig::ForwardTimeoutMs)
        << QVariant(10000);
    QTest::newRow("bad bool keeps default") << QByteArray("[config]\nUseSystemProxy=perhaps\n")
                                            << int(AppConfig::UseSystemProxy) << QVariant(true);
    QTest::newRow("other section ignored")
        << QByteArray("[other]\nOemName=Acme\n") << int(AppConfig::OemName)
        << QVariant(QStringLiteral("Orvane"));
}

void TestAppConfig::overlay()
{
    QFETCH(QByteArray, file);
    QFETCH(int, key);
    QFETCH(QVariant, expected);

    writeOverlay(file);
    OLauncher::instance()->reloadConfiguration();
    QCOMPARE(OLConfig(AppConfig(key)), expected);
}

void TestAppConfig::malformedFileKeepsDefaults()
{
    // An unterminated section header is a format error for the INI reader.
    writeOverlay(QByteArray("[config\nOemName=Broken\n\xff\xfe\x01"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("malformed configuration file")));
    OLauncher::instance()->reloadConfiguration();
    QCOMPARE(OLConfig(AppConfig::OemName), QVariant(QStringLiteral("Orvane")));
    QCOMPARE(OLConfig(AppConfig::DebuggingPort), QVariant(0));
}

void TestAppConfig::firstUseReadsTheFile()
{
    writeOverlay(QByteArray("[config]\nOemName=Acme Games\n"));
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(printOemArgument)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), QStringLiteral("Acme Games"));
}

void TestAppConfig::setValueIsSeenByBothReaders()
{
    OLauncher::instance()->setAppconfigValue(AppConfig::InstalledVersion, QStringLiteral("5.1.0"));
    QCOMPARE(OLConfig(AppConfig::InstalledVersion), QVariant(QStringLiteral("5.1.0")));
    QCOMPARE(OLauncher::instance()->getAppConfigValue(AppConfig::InstalledVersion),
             QVariant(QStringLiteral("5.1.0")));
}

void TestAppConfig::unknownNumberIsInvalid()
{
    QVERIFY(!OLConfig(AppConfig(999)).isValid());
}

int main(int argc, char **argv)
{
    if (argc >= 2 && qstrcmp(argv[1], printOemArgument) == 0)
        return printOemName(argc, argv);
    QCoreApplication app(argc, argv);
    TestAppConfig test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appconfig.moc"
