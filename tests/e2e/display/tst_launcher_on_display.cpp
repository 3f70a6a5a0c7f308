// The real launcher with the sample plugins on a private Xvfb display: the
// window shows, forwarded links reach it, closing the window ends the
// launcher with 0 and the statistics spool holds the launch and the close;
// Help > About lists exactly the plugins the launcher registered, and those
// it turned down with the reason.
#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"
#include "SampleLauncherOnDisplay.h"
#include "TestFiles.h"
#include "VirtualDisplay.h"

#include <QProcess>
#include <QtTest>

#include <memory>

class LauncherOnDisplayTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowShowsTakesLinksAndClosesCleanly();
    void aboutListsWhatWasRegisteredAndWhatWasTurnedDown();
    void displayCheckHoldsTheServerUntilTheWindowConnects();

private:
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<LauncherSandbox> m_sandbox;
};

// Each test: a display of its own and the launcher with the sample plugins
// readied to run on it.
void LauncherOnDisplayTest::init()
{
    if (!VirtualDisplay::isAvailable())
        QSKIP("Xvfb is not installed");
    const QString problem = startSandboxOnDisplay(m_display, m_sandbox);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(prepareSampleLauncherOnDisplay(*m_sandbox, *m_display));
}

void LauncherOnDisplayTest::cleanup()
{
    // The sandbox ends what still runs, on the display it used.
    m_sandbox.reset();
    m_display.reset();
}

void LauncherOnDisplayTest::windowShowsTakesLinksAndClosesCleanly()
{
    QProcess *launcher = m_sandbox->start();
    uint32_t window = waitForLauncherWindow(*m_display);
    if (!window)
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));

    // Each link goes through a second launch, which forwards it and ends.
    const QStringList links = {QStringLiteral("orvane://play/42"),
                               QStringLiteral("orvane://play/7?token=abc"),
                               QStringLiteral("orvane://install/com.example.game"),
                               QStringLiteral("--launched-by-engine")};
    for (const QString &link : links) {
        const LauncherRun second = m_sandbox->run({link});
        QVERIFY2(second.finished && second.exitCode == 0, qPrintable(m_sandbox->describe(second)));
    }
    // A link the window does not know gets a notice, and an entry too.
    const QStringList listed = {QStringLiteral("orvane://play/42"),
                                QStringLiteral("orvane://play/7?token=***"),
                                QStringLiteral("orvane://install/com.example.game"),
                                QStringLiteral("--launched-by-engine")};
    QVERIFY(
        m_sandbox->waitForLogMessage(QStringLiteral("[WINDOW] listed: \"--launched-by-engine\"")));
    QVERIFY(m_display->viewableWindow(QStringLiteral("Orvane")));

    QVERIFY(m_display->requestClose(window));
    const LauncherRun run = m_sandbox->waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(m_sandbox->describe(run)));

    // Every forwarded link reached the window once, in the order sent.
    const QStringList messages =
        messagesStartingWith(m_sandbox->logLines(), QStringLiteral("[WINDOW] listed:"));
    QStringList expected;
    for (const QString &text : listed)
        expected.append(QStringLiteral("[WINDOW] listed: \"%1\"").arg(text));
    QCOMPARE(messages, expected);
    QVERIFY(!readTextFile(m_sandbox->logFilePath()).contains(QStringLiteral("token=abc")));
    QCOMPARE(messagesStartingWith(m_sandbox->logLines(), QStringLiteral("[WINDOW] notice:"))
                 .filter(QStringLiteral("orvane://install/com.example.game"))
                 .size(),
             1);

    // Launched without arguments: the source is "ovr". The close event was
    // written before the launcher ended, and no line is broken.
    int broken = -1;
    const QList<QJsonObject> records = readJsonLines(
        m_sandbox->dataHome() + QStringLiteral("/orvane/statistics/spool.jsonl"), &broken);
    QCOMPARE(broken, 0);
    QCOMPARE(recordNames(records), QStringList({"Launcher_Start_Success", "Launcher_Closed"}));
    QCOMPARE(records.first().value("text").toString(), "ovr");
}

void LauncherOnDisplayTest::aboutListsWhatWasRegisteredAndWhatWasTurnedDown()
{
    // Beside the samples: a plugin in a free slot, one with an identifier
    // that is not allowed, and one whose metadata names another interface.
    QVERIFY(!m_sandbox->addProbe({{"id", PluginIds::freeSlot4}}, QStringLiteral("libextra.so"))
                 .isEmpty());
    QVERIFY(!m_sandbox
                 ->addProbe({{"id", "{5f1b7a3e-0c2d-4e8f-9a6b-1d2c3e4f5a6b}"}},
                            QStringLiteral("libstranger.so"))
                 .isEmpty());
    QVERIFY(!ProbeFixture::installProbe(
                 m_sandbox->pluginDirectory(), QStringLiteral("libdeclared.so"),
                 {{"id", PluginIds::freeSlot5}}, ProbeFixture::Library::OtherMetadataInterfaceId)
                 .isEmpty());

    QProcess *launcher = m_sandbox->start();
    uint32_t window = waitForLauncherWindow(*m_display);
    if (!window)
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));
    constexpr uint32_t f1Key = 0xffbe;
    QVERIFY(LauncherSandbox::waitFor([&] {
        m_display->pressKey(window, f1Key);
        return m_sandbox->waitForLogMessage(QStringLiteral("[WINDOW] about: turned down"), 2000);
    }));
    QVERIFY(LauncherSandbox::waitFor(
        [&] { return m_display->viewableWindow(QStringLiteral("About Orvane")) != 0; }));

    // In the order of the allowed identifiers.
    QCOMPARE(
        messagesStartingWith(m_sandbox->logLines(), QStringLiteral("[WINDOW] about: loaded")),
        QStringList(QStringLiteral("[WINDOW] about: loaded Statistics 1.0.0 (libstatistics.so);"
                                   " Command line 1.0.0 (libcommandline.so); libextra.so 1.0"
                                   " (libextra.so); Main window 1.0.0 (libmainwindow.so)")));
    QCOMPARE(
        messagesStartingWith(m_sandbox->logLines(), QStringLiteral("[WINDOW] about: turned down")),
        QStringList(QStringLiteral(
            "[WINDOW] about: turned down libdeclared.so: its metadata declares the interface "
            "identifier \"OVL.IPlugin/0.9\", not \"OVL.IPlugin/1.0\"; build it with "
            "Q_PLUGIN_METADATA(IID IPlugin_iid ...); libstranger.so: its identifier "
            "{5f1b7a3e-0c2d-4e8f-9a6b-1d2c3e4f5a6b} is not one of the fourteen allowed ones")));

    QVERIFY(m_display->requestClose(m_display->viewableWindow(QStringLiteral("About Orvane"))));
    QVERIFY(m_display->requestClose(window));
    const LauncherRun run = m_sandbox->waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(m_sandbox->describe(run)));
}

// The launcher asks the X server before its application object exists. An
// X server whose last client leaves resets, and a client connecting then
// waits for the reset: on a display where the launcher is the only client,
// the check's connection must still be open when the toolkit connects. The
// server gives each new client its lowest free slot, so the slot the check
// used is free again afterwards only if the toolkit took another one.
void LauncherOnDisplayTest::displayCheckHoldsTheServerUntilTheWindowConnects()
{
    const uint32_t checkSlot = m_display->nextClientResourceBase();
    QVERIFY(checkSlot != 0);

    QProcess *launcher = m_sandbox->start();
    const uint32_t window = waitForLauncherWindow(*m_display);
    if (!window)
        QFAIL(qPrintable(m_sandbox->describe(m_sandbox->kill(launcher))));

    QCOMPARE(m_display->nextClientResourceBase(), checkSlot);
    QVERIFY(m_display->requestClose(window));
    const LauncherRun run = m_sandbox->waitForExit(launcher);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(m_sandbox->describe(run)));
}

QTEST_GUILESS_MAIN(LauncherOnDisplayTest)
#include "tst_launcher_on_display.moc"
