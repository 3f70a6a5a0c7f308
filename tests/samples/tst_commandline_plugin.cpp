// The command-line plugin, loaded from its library as the host loads it.
#include "CommandLineTopic.h"
#include "TestDirs.h"

#include <ICommandLine.h>
#include <IPlugin.h>
#include <olauncher/OEvent.h>

#include <QPluginLoader>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Qt takes a plain function as its message handler, so the messages reach the test through this
// global list and not through a member.
QStringList capturedLog;

// Keeps the bare text and drops severity and context. While this handler is installed, messages go
// only into the list and are not printed.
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
    void logsWithCredentialsMasked();
    void optionTexts_data();
    void optionTexts();

private:
    // Hands the text to the plugin and returns what it published.
    QVariantMap handle(const QString &commandLine);

    TestDirs m_dirs;
    // The macro must expand to a string literal, because it is joined to the file name at compile
    // time.
    QPluginLoader m_loader{QStringLiteral(ORVANE_PLUGIN_DIR "/libcommandline.so")};
    // Belongs to the plugin's root object, which the library owns, so the test must not delete it.
    // It stays null if initTestCase() fails, and QtTest then runs none of the test functions.
    ICommandLine *m_commandLine = nullptr;
    QtMessageHandler m_previousHandler = nullptr;
};

// The directories and OEvent are set up before instance() loads the library, so plugin code that
// runs while loading finds both in place.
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

// QtTest calls this before every data row, so each row starts with an empty log and counts only
// its own messages.
void CommandLinePluginTest::init()
{
    capturedLog.clear();
    m_previousHandler = qInstallMessageHandler(captureMessage);
}

void CommandLinePluginTest::cleanup()
{
    // Runs after a failed row too, so the handler that init() replaced comes back in either case.
    qInstallMessageHandler(m_previousHandler);
}

// An empty map means failure: no signal within five seconds, more than one, or another topic. Each
// data row expects a non-empty kind, so an empty map fails even the row whose text is empty.
QVariantMap CommandLinePluginTest::handle(const QString &commandLine)
{
    QSignalSpy published(OEvent::instance(), &OEvent::sig_published);
    m_commandLine->handleCommandLine(commandLine);
    // wait() reports only signals that arrive after it starts. The publication must therefore come
    // through the event loop; one emitted inside handleCommandLine() would count as a timeout.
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
    // The first segment is the action and the rest is the target, without the slash at the end:
    // open, then store/page/7.
    QTest::newRow("link with deeper target") << "orvane://open/store/page/7/"
                                             << "link"
                                             << "open"
                                             << "store/page/7" << QVariantMap();
    QTest::newRow("link without target") << "orvane://library"
                                         << "link"
                                         << "library"
                                         << "" << QVariantMap();
    // The scheme matches in either case and the action comes out in lower case, so Play becomes
    // play.
    QTest::newRow("scheme in capitals") << "ORVANE://Play/42"
                                        << "link"
                                        << "play"
                                        << "42" << QVariantMap();
    QTest::newRow("link without slashes") << "orvane:play/9"
                                          << "link"
                                          << "play"
                                          << "9" << QVariantMap();
    // The scheme alone is not enough for a link: with no action the input counts as text.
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
    // The drive letter and colon have the shape of a URL scheme, yet the path must come out as
    // text.
    QTest::newRow("plain text") << "C:/Games/thing.apk"
                                << "text"
                                << ""
                                << "" << QVariantMap();
    // Empty input is published as well, not dropped.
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

void CommandLinePluginTest::logsWithCredentialsMasked()
{
    const QVariantMap message = handle(QStringLiteral("orvane://play/7?token=abc&lang=de"));

    // The raw text stays in-process for the plugins; logs and displays get
    // the masked one.
    QCOMPARE(message.value(CommandLineTopic::query).toMap().value("token").toString(), "abc");
    // Only the value of token is replaced; its name, the other parameter and their order stay.
    QCOMPARE(message.value(CommandLineTopic::displayText).toString(),
             "orvane://play/7?token=***&lang=de");
    // Exactly one message may be logged during the call, so an extra line from the plugin fails
    // here even if it is masked.
    QCOMPARE(capturedLog.size(), 1);
    QVERIFY(capturedLog.first().contains("orvane://play/7?token=***&lang=de"));
    QVERIFY(!capturedLog.first().contains("abc"));
}

// Only 1 has a text. Zero, a negative and an unknown number give an empty string, not an error.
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

// No GUI application is needed, but the core application is: wait() in handle() runs an event
// loop.
QTEST_GUILESS_MAIN(CommandLinePluginTest)
#include "tst_commandline_plugin.moc"
