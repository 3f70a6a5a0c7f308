// A broken "olauncher.ini" through the real launcher: every bad line or
// value is named in the log, the good lines around it still apply, and the
// launcher keeps its command socket, so a second launch's link still arrives.

#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"

#include <QJsonArray>
#include <QProcess>
#include <QtTest>

// Each data row is one broken configuration, the warning it must cause and the OEM name that must
// still come out. The test writes the configuration beside the launcher binary before anything
// starts, then runs a primary with two probe plugins and a second launch that carries a link. The
// probes' journal shows when the primary is ready and whether the link arrived; the log shows how
// the configuration was read.
class ConfigFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void badSettingsAreNamedAndLinksStillArrive_data();
    void badSettingsAreNamedAndLinksStillArrive();
};

void ConfigFaultsTest::badSettingsAreNamedAndLinksStillArrive_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("warning"); // the warning holds this text
    QTest::addColumn<QString>("oemName"); // as the launcher logs it

    // Lines count from 1 and the section header is included: "[config]" is 1, OemName 2,
    // CommandServerName 3.
    QTest::newRow("server name leaving the folder")
        << QByteArray("[config]\nOemName=Acme\nCommandServerName=../evil\n")
        << QStringLiteral("line 3: invalid value for CommandServerName (contains a path "
                          "separator), the default stands: \"../evil\"")
        << QStringLiteral("Acme");
    QTest::newRow("server name taking the lock's file")
        << QByteArray("[config]\nCommandServerName=orvane-instance.lock\n")
        << QStringLiteral("CommandServerName \"orvane-instance.lock\" is the file of the instance "
                          "lock")
        << QStringLiteral("Orvane");
    QTest::newRow("line without = between good lines")
        << QByteArray("[config]\nOemName=Acme\nForwardTimeoutMs\nDebuggingPort=0\n")
        << QStringLiteral("line 3: not a \"name=value\" line, ignored: \"ForwardTimeoutMs\"")
        << QStringLiteral("Acme");
    // Section names are case-sensitive, so the OemName below this header does not apply and the
    // default "Orvane" is expected.
    QTest::newRow("misspelt section")
        << QByteArray("[Config]\nOemName=Acme\n")
        << QStringLiteral("line 1: unknown section \"[Config]\"") << QStringLiteral("Orvane");
}

void ConfigFaultsTest::badSettingsAreNamedAndLinksStillArrive()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, warning);
    QFETCH(QString, oemName);

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // Both probes write to one journal, so a lookup by call name need not know which plugin was
    // called.
    const QString journal = sandbox.root() + QStringLiteral("/calls.journal");
    sandbox.addProbe({{"id", PluginIds::commandLine},
                      {"offers", QJsonArray{"ICommandLine"}},
                      {"journal", journal}});
    sandbox.addProbe({{"id", PluginIds::mainWindow},
                      {"offers", QJsonArray{"IMainWindow"}},
                      {"journal", journal}});
    const QString configPath = sandbox.binDirectory() + QStringLiteral("/olauncher.ini");
    QFile file(configPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(config);
    file.close();

    // Reads the journal afresh on each call, which lets the waits below poll it.
    const auto calls = [&](const QString &name) {
        return ProbeFixture::callsNamed(ProbeFixture::readJournal(journal), name);
    };
    QProcess *primary = sandbox.start();
    // Without this wait the second launch could start before the first one listens, and would have
    // no primary to hand its link to.
    QVERIFY(
        LauncherSandbox::waitFor([&] { return !calls(QStringLiteral("onHostReady")).isEmpty(); }));

    const QString link = QStringLiteral("orvane://play?id=7");
    const LauncherRun second = sandbox.run({link});
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(sandbox.describe(second)));
    // The link is handled in the primary's process, so the second launch's exit code alone does
    // not prove it arrived.
    QVERIFY2(LauncherSandbox::waitFor([&] {
                 const QList<QJsonObject> handled = calls(QStringLiteral("handleCommandLine"));
                 return std::any_of(handled.cbegin(), handled.cend(), [&](const QJsonObject &c) {
                     return c.value(QStringLiteral("arg")).toString() == link;
                 });
             }),
             qPrintable(sandbox.describe(second)));

    const QList<LogLine> log = sandbox.logLines();
    // One single log line must meet all the conditions; matches spread over several lines do not
    // count.
    const bool named = std::any_of(log.cbegin(), log.cend(), [&](const LogLine &line) {
        return line.level == QLatin1String("warning") && line.message.startsWith("[CONFIG]") &&
               line.message.contains(configPath) && line.message.contains(warning);
    });
    QVERIFY2(named, qPrintable(sandbox.describe(second)));
    const QStringList oem = messagesStartingWith(log, QStringLiteral("[OEM]"));
    // The size check comes first, so first() is not reached on an empty list. The opening quote
    // makes the whole name count: "Acme" would not pass for "NotAcme".
    QVERIFY2(oem.size() == 1 && oem.first().endsWith(QLatin1Char('"') + oemName + QLatin1Char('"')),
             qPrintable(oem.join(QLatin1Char('\n'))));
    sandbox.kill(primary);
}

QTEST_GUILESS_MAIN(ConfigFaultsTest)
#include "tst_config_faults.moc"
