// The real launcher on a private Xvfb display after the plugin that shows
// its window crashed it: the next launch asks the player itself, naming the
// plugin. A key on "Try it again" brings the launcher back in a new process
// with the window's plugin loaded; "Start without it" keeps it off and the
// launcher runs on; a termination signal while asking ends the launch in
// order.
#include "LauncherLog.h"
#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"
#include "VirtualDisplay.h"

#include <QFile>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

// X11 keysyms of the two answers: Return tries the plugin again, Escape starts without it.
constexpr uint32_t returnKey = 0xff0d;
constexpr uint32_t escapeKey = 0xff1b;

// The dialog is found by this text, so it has to match the title the launcher sets.
const QString dialogTitle = QStringLiteral("Orvane: window left out");

// The list lasts from one launch to the next. It names the window's plugin as long as it is kept
// off, and is gone after a retry that worked.
QString listPath(const LauncherSandbox &sandbox)
{
    return sandbox.dataHome() + QStringLiteral("/orvane/plugins-kept-off.json");
}

// A file that is missing or cannot be opened reads as empty, so a check for a plugin's path in it
// simply fails.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces the configuration beside the probe and leaves the library itself untouched.
bool writeConfig(const QString &probe, const QJsonObject &config)
{
    QFile file(probe + QStringLiteral(".json"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QJsonDocument(config).toJson()) > 0;
}

bool touch(const QString &path)
{
    return QFile(path).open(QIODevice::WriteOnly);
}

} // namespace

// The single test takes each row through two launches: the first dies in the window's plugin, the
// second finds that out and asks in a dialog. The rows differ in the answer and in what must
// follow from it. Display and sandbox are made anew for each row, so no list of kept-off plugins
// carries over.
class WindowKeptOffOnDisplayTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void thePlayerIsAsked_data();
    void thePlayerIsAsked();

private:
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<LauncherSandbox> m_sandbox;
};

void WindowKeptOffOnDisplayTest::init()
{
    if (!VirtualDisplay::isAvailable())
        QSKIP("Xvfb is not installed");
    m_display = std::make_unique<VirtualDisplay>();
    QVERIFY(m_display->start());
    m_sandbox = std::make_unique<LauncherSandbox>();
    QVERIFY2(m_sandbox->isValid(), qPrintable(m_sandbox->errorText()));
    m_sandbox->setEnvironmentVariable(QStringLiteral("DISPLAY"), m_display->name());
    // The dialog has to be a real X window, or it could neither be found by its title nor get a
    // key.
    m_sandbox->setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
}

void WindowKeptOffOnDisplayTest::cleanup()
{
    // The sandbox goes before the display its launchers draw on.
    m_sandbox.reset();
    m_display.reset();
}

void WindowKeptOffOnDisplayTest::thePlayerIsAsked_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("logged");
    QTest::newRow("Try it again")
        << "Return"
        << "[KEPT OFF] the player tries \"Probe\" (%1) again: the launcher restarts";
    QTest::newRow("Start without it")
        << "Escape"
        << "[KEPT OFF] the player starts the launcher without its window";
    QTest::newRow("a termination signal") << "SIGTERM"
                                          << "[KEPT OFF] no answer before the termination signal";
}

void WindowKeptOffOnDisplayTest::thePlayerIsAsked()
{
    QFETCH(QString, answer);
    QFETCH(QString, logged);

    LauncherSandbox &sandbox = *m_sandbox;
    const QString window = sandbox.addProbe(
        {{"id", PluginIds::mainWindow}, {"failIn", "prepareStartup"}, {"failBy", "segv"}},
        QStringLiteral("libwindow.so"));
    // Ends the event loop of a launch that runs, once the file appears.
    const QString quit = sandbox.root() + QStringLiteral("/quit");
    // Exit code 7 is unlike the 0 of the other endings, so seeing it proves that this probe ended
    // the event loop.
    QVERIFY(!sandbox
                 .addProbe(
                     {{"id", PluginIds::freeSlot2}, {"exitWhenFileExists", quit}, {"exitCode", 7}},
                     QStringLiteral("libquitter.so"))
                 .isEmpty());
    sandbox.letTheNextLaunchDie(true);
    const LauncherRun crashed = sandbox.run();
    sandbox.letTheNextLaunchDie(false);
    QVERIFY2(crashed.finished && crashed.crashed, qPrintable(sandbox.describe(crashed)));
    // Mended, but the library is the same file: only the player brings it back.
    QVERIFY(writeConfig(window, {{"id", PluginIds::mainWindow}}));

    QProcess *launcher = sandbox.start();
    // The retry runs in another process; this id tells the journal entries of the two apart.
    const qint64 asking = launcher->processId();
    uint32_t dialog = 0;
    // The condition also stores the window's id for the key presses; 0 means it is not there yet.
    // On failure the launcher is killed first, so that its run can be described.
    if (!LauncherSandbox::waitFor(
            [&] { return (dialog = m_display->viewableWindow(dialogTitle)) != 0; }))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    const QStringList asked =
        messagesContaining(sandbox.logLines(), QStringLiteral("[KEPT OFF] asking the player"));
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().contains(QStringLiteral("plugin \"Probe\" (%1)").arg(window)) &&
                 asked.first().contains(QStringLiteral("prepareStartup")) &&
                 asked.first().contains(QStringLiteral("SIGSEGV")),
             qPrintable(asked.first()));
    // While the question is open, this process must not have called the window's plugin at all.
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(window), asking).isEmpty());

    // The path goes where a row has %1. The texts without a marker come back unchanged.
    const QString answered = logged.arg(window);
    if (answer == QLatin1String("SIGTERM")) {
        launcher->terminate();
    } else {
        const uint32_t key = answer == QLatin1String("Return") ? returnKey : escapeKey;
        // A key pressed before the dialog has the focus may be lost, so each round focuses,
        // presses and then gives the log 2000 ms to show the answer.
        QVERIFY(LauncherSandbox::waitFor([&] {
            m_display->focus(dialog);
            m_display->pressKey(dialog, key);
            return sandbox.waitForLogMessage(answered, 2000);
        }));
    }
    QVERIFY(sandbox.waitForLogMessage(answered));

    if (answer == QLatin1String("Return")) {
        // This launch ends at once; a new process loads the window's plugin.
        const LauncherRun ended = sandbox.waitForExit(launcher);
        QVERIFY2(ended.finished && ended.exitCode == 0, qPrintable(sandbox.describe(ended)));
        QVERIFY(sandbox.waitForJournalCall(window, QStringLiteral("start")));
        const QList<QJsonObject> starts =
            ProbeFixture::callsNamed(sandbox.journal(window), QStringLiteral("start"));
        // The first launch died in prepareStartup and the asking one left the plugin alone, so the
        // one start can only come from the restarted process.
        QCOMPARE(starts.size(), 1);
        QVERIFY(starts.first().value(QStringLiteral("pid")).toVariant().toLongLong() != asking);
        QVERIFY(!QFile::exists(listPath(sandbox)));
        // The new process is not the one the QProcess holds, so it is ended through the file and
        // awaited without it.
        QVERIFY(touch(quit));
        QVERIFY(sandbox.waitUntilNoLauncherRuns());
    } else if (answer == QLatin1String("Escape")) {
        // The launcher runs on without the window until asked to end.
        QVERIFY(touch(quit));
        const LauncherRun ended = sandbox.waitForExit(launcher);
        QVERIFY2(ended.finished && ended.exitCode == 7, qPrintable(sandbox.describe(ended)));
        QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(window), asking).isEmpty());
        QVERIFY(readFile(listPath(sandbox)).contains(window));
    } else {
        // The signal is handled, not fatal: the launcher exits with 0, and as nobody answered, the
        // plugin stays on the list.
        const LauncherRun ended = sandbox.waitForExit(launcher);
        QVERIFY2(ended.finished && !ended.crashed && ended.exitCode == 0,
                 qPrintable(sandbox.describe(ended)));
        QVERIFY(readFile(listPath(sandbox)).contains(window));
    }
}

QTEST_GUILESS_MAIN(WindowKeptOffOnDisplayTest)
#include "tst_window_kept_off_on_display.moc"
