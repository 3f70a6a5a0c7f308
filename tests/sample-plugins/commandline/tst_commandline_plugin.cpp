// The command-line plugin, loaded from its library as the host loads it.
#include "CommandLineTopic.h"
#include "LauncherSandbox.h"
#include "TestDirs.h"

#include <ICommandLine.h>
#include <IPlugin.h>
#include <olauncher/CommandLineOrigin.h>
#include <olauncher/CredentialMask.h>
#include <olauncher/OEvent.h>

#include <QPluginLoader>
#include <QSignalSpy>
#include <QtTest>

namespace {

QStringList capturedLog;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLog.append(message);
}

} // namespace

class CommandLinePluginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void publishesEveryCommandLine_data();
    void publishesEveryCommandLine();
    void logsWithCredentialsMasked_data();
    void logsWithCredentialsMasked();
    void secretValueJudgedWithinItsCommandLine();
    void launcherLogHoldsNoSecret();
    void optionTexts_data();
    void optionTexts();

private:
    // Hands the text to the plugin and returns what it published.
    QVariantMap handle(const QString &commandLine);

    TestDirs m_dirs;
    QPluginLoader m_loader{QStringLiteral(ORVANE_PLUGIN_DIR "/libcommandline.so")};
    ICommandLine *m_commandLine = nullptr;
    QtMessageHandler m_previousHandler = nullptr;
};

void CommandLinePluginTest::initTestCase()
{
    m_dirs.applyToThisProcess();
    OEvent::init();
    QObject *instance = m_loader.instance();
    QVERIFY2(instance, qPrintable(m_loader.errorString()));
    QVERIFY(qobject_cast<IPlugin *>(instance));
    QCOMPARE(qobject_cast<IPlugin *>(instance)->id(),
             QUuid(QStringLiteral("{e2efeb94-0957-4b81-ba2c-654253fd6434}")));
    m_commandLine = qobject_cast<ICommandLine *>(instance);
    QVERIFY(m_commandLine);
}

void CommandLinePluginTest::init()
{
    capturedLog.clear();
    m_previousHandler = qInstallMessageHandler(captureMessage);
}

void CommandLinePluginTest::cleanup()
{
    qInstallMessageHandler(m_previousHandler);
}

QVariantMap CommandLinePluginTest::handle(const QString &commandLine)
{
    QSignalSpy published(OEvent::instance(), &OEvent::sig_published);
    m_commandLine->handleCommandLine(commandLine);
    if (!published.wait(5000) || published.size() != 1)
        return QVariantMap();
    if (published.first().at(0).toString() != CommandLineTopic::received)
        return QVariantMap();
    return published.first().at(1).toMap();
}

void CommandLinePluginTest::publishesEveryCommandLine_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QVariantMap>("query");

    QTest::newRow("link") << "orvane://play/42"
                          << "link"
                          << "play"
                          << "42" << QVariantMap();
    QTest::newRow("link with query")
        << "orvane://install/com.example.game?source=web&slot=2"
        << "link"
        << "install"
        << "com.example.game" << QVariantMap{{"source", "web"}, {"slot", "2"}};
    QTest::newRow("link with deeper target") << "orvane://open/store/page/7/"
                                             << "link"
                                             << "open"
                                             << "store/page/7" << QVariantMap();
    // The host has decoded once; the parser decodes the query once more.
    QTest::newRow("escaped ampersand in a value") << "orvane://search/x?q=a%26b&n=1"
                                                  << "link"
                                                  << "search"
                                                  << "x" << QVariantMap{{"q", "a&b"}, {"n", "1"}};
    QTest::newRow("link without target") << "orvane://library"
                                         << "link"
                                         << "library"
                                         << "" << QVariantMap();
    QTest::newRow("scheme in capitals") << "ORVANE://Play/42"
                                        << "link"
                                        << "play"
                                        << "42" << QVariantMap();
    QTest::newRow("link without slashes") << "orvane:play/9"
                                          << "link"
                                          << "play"
                                          << "9" << QVariantMap();
    QTest::newRow("link without action") << "orvane://"
                                         << "text"
                                         << ""
                                         << "" << QVariantMap();
    QTest::newRow("other scheme") << "https://example.com/play/42"
                                  << "text"
                                  << ""
                                  << "" << QVariantMap();
    QTest::newRow("option") << "--launched-by-engine"
                            << "option"
                            << ""
                            << "" << QVariantMap();
    QTest::newRow("plain text") << "C:/Games/thing.apk"
                                << "text"
                                << ""
                                << "" << QVariantMap();
    QTest::newRow("empty") << ""
                           << "text"
                           << ""
                           << "" << QVariantMap();
}

void CommandLinePluginTest::publishesEveryCommandLine()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, kind);
    QFETCH(QString, action);
    QFETCH(QString, target);
    QFETCH(QVariantMap, query);

    const QVariantMap message = handle(commandLine);
    QCOMPARE(message.value(CommandLineTopic::text).toString(), commandLine);
    QCOMPARE(message.value(CommandLineTopic::kind).toString(), kind);
    QCOMPARE(message.value(CommandLineTopic::action).toString(), action);
    QCOMPARE(message.value(CommandLineTopic::target).toString(), target);
    QCOMPARE(message.value(CommandLineTopic::query).toMap(), query);
}

void CommandLinePluginTest::logsWithCredentialsMasked_data()
{
    QTest::addColumn<QStringList>("commandLines");
    QTest::addColumn<QStringList>("displayTexts");

    QTest::newRow("link parameter") << QStringList{"orvane://play/7?token=abc&lang=de"}
                                    << QStringList{"orvane://play/7?token=***&lang=de"};
    QTest::newRow("escaped name") << QStringList{"orvane://play?to%6Ben=abc"}
                                  << QStringList{"orvane://play?to%6Ben=***"};
    // The link parser decodes the query once more: it reads "token=abc".
    QTest::newRow("escaped equals sign")
        << QStringList{"orvane://play?token%3Dabc"} << QStringList{"orvane://play?token%3D***"};
    QTest::newRow("option with value") << QStringList{"--token=abc"} << QStringList{"--token=***"};
    QTest::newRow("value in the next command line")
        << QStringList{"--password", "abc", "--minimized"}
        << QStringList{"--password", "***", "--minimized"};
    QTest::newRow("harmless option and value")
        << QStringList{"--lang", "de"} << QStringList{"--lang", "de"};
}

void CommandLinePluginTest::logsWithCredentialsMasked()
{
    QFETCH(QStringList, commandLines);
    QFETCH(QStringList, displayTexts);

    for (int i = 0; i < commandLines.size(); ++i) {
        const QVariantMap message = handle(commandLines.at(i));
        // The raw text stays in-process for the plugins; logs and displays
        // get the masked one.
        QCOMPARE(message.value(CommandLineTopic::text).toString(), commandLines.at(i));
        QCOMPARE(message.value(CommandLineTopic::displayText).toString(), displayTexts.at(i));
    }
    QCOMPARE(capturedLog.size(), commandLines.size());
    for (int i = 0; i < capturedLog.size(); ++i) {
        // As the log writes the line: it masks every message itself.
        const QString logged = maskCredentials(capturedLog.at(i));
        QVERIFY2(logged.contains(displayTexts.at(i)), qPrintable(logged));
        QVERIFY2(!logged.contains("abc"), qPrintable(logged));
    }
}

// Two command lines whose strings arrive interleaved: the value after
// "--password" is hidden in its own command line only.
void CommandLinePluginTest::secretValueJudgedWithinItsCommandLine()
{
    const quint64 first = CommandLineOrigin::newCommandLine();
    const quint64 second = CommandLineOrigin::newCommandLine();
    const QList<QPair<quint64, QString>> strings{
        {first, "--password"},
        {second, "orvane://library?game=1"},
        {second, "--token"},
        {first, "hunter2"},
        {first, "orvane://library?game=2"},
        {second, "s3cret"},
    };
    QStringList shown;
    for (const auto &string : strings) {
        const CommandLineOrigin origin(string.first);
        shown << handle(string.second).value(CommandLineTopic::displayText).toString();
    }
    QCOMPARE(shown, (QStringList{"--password", "orvane://library?game=1", "--token", "***",
                                 "orvane://library?game=2", "***"}));
    const QString logged = maskCredentials(capturedLog.join(QLatin1Char('\n')));
    QVERIFY2(!logged.contains("hunter2") && !logged.contains("s3cret"), qPrintable(logged));
}

// The real launcher with this plugin and the sample window: neither the
// host's command-line lines nor the plugins' (what the window lists and
// notices), of a first and of a second launch, show a secret.
void CommandLinePluginTest::launcherLogHoldsNoSecret()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(sandbox.addSamplePlugin(QStringLiteral("libcommandline.so")));
    QVERIFY(sandbox.addSamplePlugin(QStringLiteral("libmainwindow.so")));
    const QStringList arguments{
        "orvane://play?to%6Ben=SECRET1", "--token=SECRET2", "--password", "SECRET3",
        "orvane://play?token%3DSECRET4", "orvane://play?token%253DSECRET5",
        "https://ann:SECRET6@example.com/",
        // Sign-in redirects: a link inside a link, encoded once, plainly, twice.
        "orvane://open?url=https%3A%2F%2Fid.example%2Fcb%3Ftoken%3DSECRET7",
        "orvane://library?url=https://id.example/cb?token=SECRET8",
        "orvane://play/x?redirect=https%253A%252F%252Fa%252Fcb%253Fcode%253DSECRET9",
        "orvane://library?a=1;token=SECRET10",
        "orvane://library?passwd=SECRET11&pwd=SECRET12&accesstoken=SECRET13&apikey=SECRET14",
        "orvane://library?refreshtoken=SECRET15&sessionid=SECRET16",
        "orvane://library?authorization=Bearer%20SECRET17", "--secret:SECRET18"};
    auto receivedLines = [&sandbox] {
        return messagesStartingWith(sandbox.logLines(), QStringLiteral("[CMD] received:")).size();
    };

    QVERIFY(sandbox.start(arguments));
    QVERIFY2(
        LauncherSandbox::waitFor([&] { return receivedLines() == arguments.size(); }),
        qPrintable(sandbox.logLines().isEmpty() ? QString() : sandbox.logLines().last().message));
    const LauncherRun second = sandbox.run(arguments);
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(sandbox.describe(second)));
    QVERIFY(LauncherSandbox::waitFor([&] { return receivedLines() == 2 * arguments.size(); }));

    for (const QString &path : sandbox.outputFiles()) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray text = file.readAll();
        QVERIFY2(!text.contains("SECRET"), qPrintable(path + QStringLiteral(":\n") + text));
    }
    QCOMPARE(messagesStartingWith(sandbox.logLines(), QStringLiteral("[BOOT]:[main]")).size(), 2);
    QVERIFY(
        !messagesStartingWith(sandbox.logLines(), QStringLiteral("[WINDOW] listed:")).isEmpty());
    QVERIFY(
        !messagesStartingWith(sandbox.logLines(), QStringLiteral("[WINDOW] notice:")).isEmpty());
}

void CommandLinePluginTest::optionTexts_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("text");

    QTest::newRow("launched by the engine") << 1 << "--launched-by-engine";
    QTest::newRow("zero") << 0 << "";
    QTest::newRow("unknown") << 2 << "";
    QTest::newRow("negative") << -1 << "";
}

void CommandLinePluginTest::optionTexts()
{
    QFETCH(int, option);
    QFETCH(QString, text);

    QCOMPARE(m_commandLine->optionText(option), text);
}

QTEST_GUILESS_MAIN(CommandLinePluginTest)
#include "tst_commandline_plugin.moc"
