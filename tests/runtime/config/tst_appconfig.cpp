/*
 * Checks how built-in configuration values, the overlay file and values set at run time combine.
 * The parse tests hand bytes straight to ConfigFile::parse() and look at the values and warnings
 * it returns, while the overlay tests write a real file, have the OLauncher singleton reload it
 * and read the outcome through OLConfig(). File and singleton are shared by the test functions, so
 * a changed file counts only after a reload, and cleanup() restores the state without a file. The
 * executable doubles as its own child process, which shows what the first read in a process gives
 * without a reload.
 */
#include "ConfigFile.h"

#include "olauncher/OLauncher.h"

#include <QtTest>

#include <algorithm>
#include <cstdio>

namespace {

const char printOemArgument[] = "--print-oem-name";

// Child mode: a fresh process whose first use of the configuration reads the file.
int printOemName(int argc, char **argv)
{
    // Qt knows the executable's directory, where the overlay lies, only once an application object
    // exists.
    QCoreApplication app(argc, argv);
    // No line break is added, since the parent compares the whole output with the expected name.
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
    // Qt Test calls this after every test function and data row, failed ones included, so no
    // overlay leaks into the next.
    void cleanup();
    void defaults_data();
    void defaults();
    void overlay_data();
    void overlay();
    void parse_data();
    void parse();
    void refusedValueIsNamedInTheWarning();
    void brokenLinesAreLoggedAndTheRestApplies();
    void firstUseReadsTheFile();
    void setValueIsSeenByBothReaders();
    void unknownNumberIsInvalid();

private:
    static QString overlayPath();
    static void writeOverlay(const QByteArray &content);
};

// This is the directory of the test executable itself, so the child process started from the same
// file finds the same overlay.
QString TestAppConfig::overlayPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/olauncher.ini");
}

// Replaces the overlay file but does not make the singleton read it; the caller reloads
// afterwards. A failing QVERIFY in here marks the test as failed but returns only from this
// helper, so the caller still goes on.
void TestAppConfig::writeOverlay(const QByteArray &content)
{
    QFile file(overlayPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    // The content must reach the file before its time is set, as a later write from the buffer
    // would change the modification time again.
    QVERIFY(file.flush());
    // QSettings reuses what it parsed while a file's size and time are
    // unchanged; give each version of the file a time of its own.
    static int version = 0;
    // The first call sets a time 3601 seconds back and the second 3602, so two calls in quick
    // succession get different times even if the clock has hardly moved.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600 - ++version),
                             QFileDevice::FileModificationTime));
}

void TestAppConfig::cleanup()
{
    // The file has to go before the reload, which would otherwise read it once more. Removing a
    // file that does not exist merely returns false, which is fine here.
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
    // An empty string is still a valid QVariant, unlike the answer for an unknown key in
    // unknownNumberIsInvalid().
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
    // The same value is read in two ways, through the singleton's method and through OLConfig(),
    // and the two must agree.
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
    // QSettings' own INI reader would split an unquoted value at the comma into a list; here the
    // text must stay in one piece.
    QTest::newRow("text with a comma")
        << QByteArray("[config]\nCollectorUrl=https://stats.example/a,b\n")
        << int(AppConfig::CollectorUrl) << QVariant(QStringLiteral("https://stats.example/a,b"));
    QTest::newRow("other keys stay default")
        << QByteArray("[config]\nOemName=Acme\n") << int(AppConfig::CommandServerName)
        << QVariant(QStringLiteral("orvane-commands"));
    // A value that cannot be converted counts as not given, so the built-in 10000 stands rather
    // than 0.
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

void TestAppConfig::parse_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("key");
    QTest::addColumn<QVariant>("expected");
    // For a refused setting `expected` holds the built-in value, since the result is asked for the
    // setting in either case.
    QTest::addColumn<QString>("warning"); // a pattern one warning must match; empty: none

    const int server = int(AppConfig::CommandServerName);
    const int lock = int(AppConfig::InstanceLockName);
    const QVariant defaultServer(QStringLiteral("orvane-commands"));
    const QVariant defaultLock(QStringLiteral("orvane-instance"));

    QTest::newRow("line without = : the line before applies")
        << QByteArray("[config]\nOemName=Acme\nthis is no setting\nDebuggingPort=9223\n")
        << int(AppConfig::OemName) << QVariant(QStringLiteral("Acme"))
        << QStringLiteral("line 3: .*\"this is no setting\"");
    QTest::newRow("line without = : the line after applies")
        << QByteArray("[config]\nOemName=Acme\nthis is no setting\nDebuggingPort=9223\n")
        << int(AppConfig::DebuggingPort) << QVariant(9223) << QStringLiteral("line 3");
    QTest::newRow("invalid UTF-8 costs only its line")
        << QByteArray("[config]\nUiLanguage=\xff\xfe\nOemName=Acme\n") << int(AppConfig::OemName)
        << QVariant(QStringLiteral("Acme")) << QStringLiteral("line 2: not valid UTF-8");
    QTest::newRow("misspelt section is warned about and ignored")
        << QByteArray("[confg]\nOemName=Acme\n") << int(AppConfig::OemName)
        << QVariant(QStringLiteral("Orvane")) << QStringLiteral("unknown section \"\\[confg\\]\"");
    // A header without its closing bracket opens no section, so the key below it belongs to none
    // and is not applied.
    QTest::newRow("keys after a broken header are ignored")
        << QByteArray("[config\nOemName=Broken\n") << int(AppConfig::OemName)
        << QVariant(QStringLiteral("Orvane")) << QStringLiteral("line 1: not a complete section");
    QTest::newRow("key before any section")
        << QByteArray("OemName=Acme\n[config]\nDebuggingPort=7\n") << int(AppConfig::OemName)
        << QVariant(QStringLiteral("Orvane"))
        << QStringLiteral("line 1: \"OemName=Acme\" is outside the \\[config\\] section");
    QTest::newRow("a later good header applies again")
        << QByteArray("[config\nOemName=Broken\n[config]\nDebuggingPort=7\n")
        << int(AppConfig::DebuggingPort) << QVariant(7) << QStringLiteral("line 1");
    QTest::newRow("unknown key") << QByteArray("[config]\nOemNmae=Acme\n")
                                 << int(AppConfig::OemName) << QVariant(QStringLiteral("Orvane"))
                                 << QStringLiteral("unknown key \"OemNmae\"");
    // The three bytes in front of the bracket must not hide the header, and the carriage return
    // must not end up in the value. None of this deserves a warning.
    QTest::newRow("comma, CRLF and byte-order mark")
        << QByteArray("\xEF\xBB\xBF[config]\r\nOemName=Orvane, Inc.\r\n") << int(AppConfig::OemName)
        << QVariant(QStringLiteral("Orvane, Inc.")) << QString();
    // Quotes keep the blanks at both ends and are themselves removed from the value.
    QTest::newRow("quoted text") << QByteArray("[config]\nOemName=\" Acme \"\n")
                                 << int(AppConfig::OemName) << QVariant(QStringLiteral(" Acme "))
                                 << QString();
    QTest::newRow("negative timeout")
        << QByteArray("[config]\nForwardTimeoutMs=-5\n") << int(AppConfig::ForwardTimeoutMs)
        << QVariant(10000) << QStringLiteral("ForwardTimeoutMs \\(negative\\)");
    // Negative numbers are refused per setting: the timeout above falls back to 10000, while the
    // port takes -1 without a warning.
    QTest::newRow("negative port is a number")
        << QByteArray("[config]\nDebuggingPort=-1\n") << int(AppConfig::DebuggingPort)
        << QVariant(-1) << QString();
    // A slash separates groups in QSettings, so this value would name a subgroup inside
    // "Installation" instead of a group of its own.
    QTest::newRow("registry group with a separator")
        << QByteArray("[config]\nLauncherGroup=Installation/x\n") << int(AppConfig::LauncherGroup)
        << QVariant(QStringLiteral("Launcher")) << QStringLiteral("LauncherGroup");
    QTest::newRow("registry group QSettings reserves")
        << QByteArray("[config]\nLauncherGroup=General\n") << int(AppConfig::LauncherGroup)
        << QVariant(QStringLiteral("Launcher")) << QStringLiteral("LauncherGroup .*reserved");
    // The reserved name is compared without regard to case, so "gENERAL" is refused like
    // "General".
    QTest::newRow("registry group QSettings reserves, in another case")
        << QByteArray("[config]\nInstallationGroup=gENERAL\n") << int(AppConfig::InstallationGroup)
        << QVariant(QStringLiteral("Installation"))
        << QStringLiteral("InstallationGroup .*reserved");
    // The comparison covers the whole name, not its beginning: "Generals" is accepted.
    QTest::newRow("registry group only starting like the reserved one")
        << QByteArray("[config]\nLauncherGroup=Generals\n") << int(AppConfig::LauncherGroup)
        << QVariant(QStringLiteral("Generals")) << QString();

    QTest::newRow("server name leaving the folder")
        << QByteArray("[config]\nCommandServerName=../evil\n") << server << defaultServer
        << QStringLiteral("CommandServerName .*\"../evil\"");
    QTest::newRow("server name with a slash")
        << QByteArray("[config]\nCommandServerName=a/b\n") << server << defaultServer
        << QStringLiteral("path separator");
    // The doubled backslash is C++ escaping; the file holds a single one.
    QTest::newRow("server name with a backslash")
        << QByteArray("[config]\nCommandServerName=a\\b\n") << server << defaultServer
        << QStringLiteral("path separator");
    QTest::newRow("server name dot-dot") << QByteArray("[config]\nCommandServerName=..\n") << server
                                         << defaultServer << QStringLiteral("not a name");
    QTest::newRow("empty server name") << QByteArray("[config]\nCommandServerName=\n") << server
                                       << defaultServer << QStringLiteral("empty");
    QTest::newRow("lock name with a control character")
        << QByteArray("[config]\nInstanceLockName=a\x01z\n") << lock << defaultLock
        << QStringLiteral("control character.*\\\\u0001");
    // 49 bytes is one more than the limit; the next row shows that exactly 48 is still accepted.
    QTest::newRow("server name too long for a socket")
        << QByteArray("[config]\nCommandServerName=" + QByteArray(49, 'n') + "\n") << server
        << defaultServer << QStringLiteral("longer than 48 bytes");
    QTest::newRow("server name at the length limit")
        << QByteArray("[config]\nCommandServerName=" + QByteArray(48, 'n') + "\n") << server
        << QVariant(QString(48, QLatin1Char('n'))) << QString();
    // The lock's file is named after the lock with ".lock" added. With the default lock name that
    // gives "orvane-instance.lock", the very name the server asks for here.
    QTest::newRow("server name taking the default lock's file")
        << QByteArray("[config]\nCommandServerName=orvane-instance.lock\n") << server
        << defaultServer << QStringLiteral("file of the instance lock");
    // When both names come from the file and collide, neither is kept: this row expects the
    // default server name and the next one the default lock name.
    QTest::newRow("both names set to collide: server")
        << QByteArray("[config]\nInstanceLockName=mine\nCommandServerName=mine.lock\n") << server
        << defaultServer << QStringLiteral("line 3: CommandServerName \"mine.lock\"");
    QTest::newRow("both names set to collide: lock")
        << QByteArray("[config]\nInstanceLockName=mine\nCommandServerName=mine.lock\n") << lock
        << defaultLock << QStringLiteral("file of the instance lock");
    // The lock's file name is percent-encoded, so "my lock" becomes "my%20lock.lock". Comparing
    // the plain names would miss this collision.
    QTest::newRow("collision through the lock file's encoding")
        << QByteArray("[config]\nInstanceLockName=my lock\nCommandServerName=my%20lock.lock\n")
        << lock << defaultLock << QStringLiteral("file of the instance lock");
    // Without the ".lock" ending the server's name differs from the lock's file, so equal names
    // are no collision.
    QTest::newRow("server named like the lock itself is fine")
        << QByteArray("[config]\nCommandServerName=orvane-instance\n") << server
        << QVariant(QStringLiteral("orvane-instance")) << QString();
}

void TestAppConfig::parse()
{
    QFETCH(QByteArray, file);
    QFETCH(int, key);
    QFETCH(QVariant, expected);
    QFETCH(QString, warning);

    // parse() gets the content as bytes, so this path only serves as the name in the warnings and
    // need not exist.
    const QString fileName = QStringLiteral("/opt/orvane/olauncher.ini");
    const ConfigFile::Result result = ConfigFile::parse(file, fileName);
    QCOMPARE(result.values.value(key), expected);
    if (warning.isEmpty()) {
        // A row without a pattern demands that there is no warning at all, not just that the value
        // is right.
        QVERIFY2(result.warnings.isEmpty(), qPrintable(result.warnings.join(QLatin1Char('\n'))));
        return;
    }
    const QRegularExpression pattern(warning);
    // Pattern and file name must be found in the same warning. Further warnings are allowed,
    // because one file may give several.
    const auto matches = [&](const QString &w) {
        return pattern.match(w).hasMatch() && w.contains(fileName);
    };
    QVERIFY2(std::any_of(result.warnings.cbegin(), result.warnings.cend(), matches),
             qPrintable(result.warnings.join(QLatin1Char('\n'))));
}

void TestAppConfig::refusedValueIsNamedInTheWarning()
{
    const ConfigFile::Result result =
        ConfigFile::parse(QByteArray("[config]\nForwardTimeoutMs=soon\n"), QStringLiteral("x.ini"));
    // Exactly one warning is expected, and its full wording is compared: file, line, setting,
    // reason and refused text.
    QCOMPARE(result.warnings.size(), 1);
    QCOMPARE(result.warnings.first(),
             QStringLiteral("\"x.ini\" line 2: invalid value for ForwardTimeoutMs (not a whole "
                            "number), the default stands: \"soon\""));
}

void TestAppConfig::brokenLinesAreLoggedAndTheRestApplies()
{
    writeOverlay(QByteArray("[config]\nOemName=Acme Games\nDebuggingPort\nCommandServerName=../x\n"
                            "ForwardTimeoutMs=2500\n"));
    // Expected messages have to be announced before the reload that logs them. Qt Test also fails
    // the function if an announced message does not come, so these lines check that both warnings
    // are logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "^\\[CONFIG\\] \".*olauncher.ini\" line 3: .*")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "^\\[CONFIG\\] .* line 4: .*CommandServerName.*")));
    OLauncher::instance()->reloadConfiguration();
    QCOMPARE(OLConfig(AppConfig::OemName), QVariant(QStringLiteral("Acme Games")));
    QCOMPARE(OLConfig(AppConfig::ForwardTimeoutMs), QVariant(2500));
    QCOMPARE(OLConfig(AppConfig::CommandServerName), QVariant(QStringLiteral("orvane-commands")));
    QCOMPARE(OLConfig(AppConfig::DebuggingPort), QVariant(0));
}

void TestAppConfig::firstUseReadsTheFile()
{
    writeOverlay(QByteArray("[config]\nOemName=Acme Games\n"));
    QProcess child;
    // This process has long since read its configuration, so only a new one can show the first
    // use. The same executable is started with the argument that main() looks for.
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(printOemArgument)});
    // This is also false when the child could not be started at all.
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), QStringLiteral("Acme Games"));
}

void TestAppConfig::setValueIsSeenByBothReaders()
{
    OLauncher::instance()->setAppconfigValue(AppConfig::InstalledVersion, QStringLiteral("5.1.0"));
    // There is no reload in between: a value set at run time must be visible at once through both
    // readers.
    QCOMPARE(OLConfig(AppConfig::InstalledVersion), QVariant(QStringLiteral("5.1.0")));
    QCOMPARE(OLauncher::instance()->getAppConfigValue(AppConfig::InstalledVersion),
             QVariant(QStringLiteral("5.1.0")));
}

void TestAppConfig::unknownNumberIsInvalid()
{
    // 999 lies outside the known settings; the answer must be an invalid QVariant, not some other
    // setting's value.
    QVERIFY(!OLConfig(AppConfig(999)).isValid());
}

int main(int argc, char **argv)
{
    // The child mode is handled before the test's own application object is created, as a process
    // may have only one, and before Qt Test sees the arguments, since it would reject this unknown
    // option.
    if (argc >= 2 && qstrcmp(argv[1], printOemArgument) == 0)
        return printOemName(argc, argv);
    QCoreApplication app(argc, argv);
    TestAppConfig test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appconfig.moc"
