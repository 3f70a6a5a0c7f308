// The real launcher on a private Xvfb display after the plugin that shows
// its window crashed it: the next launch asks the player itself, naming the
// plugin. A key on "Try it again" brings the launcher back in a new process
// with the window's plugin loaded; "Start without it" keeps it off and the
// launcher runs on, as it does after "Try it again" when the list cannot be
// written (the player is told); a termination signal while asking ends the
// launch in order.
#include "LauncherLog.h"
#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"
#include "SampleLauncherOnDisplay.h"
#include "VirtualDisplay.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

constexpr uint32_t returnKey = 0xff0d;
constexpr uint32_t escapeKey = 0xff1b;

const QString dialogTitle = QStringLiteral("Orvane: window left out");

QString listPath(const LauncherSandbox &sandbox)
{
    return sandbox.dataHome() + QStringLiteral("/orvane/plugins-kept-off.json");
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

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

// A file on a read-only bind mount of itself for as long as this lives.
class ReadOnlyMount
{
public:
    explicit ReadOnlyMount(const QString &path)
        : m_path(path)
    {
        m_bound = QProcess::execute(QStringLiteral("mount"), {"--bind", path, path}) == 0;
        m_readOnly = m_bound && QProcess::execute(QStringLiteral("mount"),
                                                  {"-o", "remount,ro,bind", path}) == 0;
    }
    ~ReadOnlyMount()
    {
        if (m_bound)
            QProcess::execute(QStringLiteral("umount"), {m_path});
    }
    bool isReadOnly() const { return m_readOnly; }

private:
    QString m_path;
    bool m_bound = false;
    bool m_readOnly = false;
};

} // namespace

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
    const QString problem = startSandboxOnDisplay(m_display, m_sandbox);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // No GL for a dialog: with the probes, Mesa's driver behind Qt's shared
    // GL context reports a leak of its own in the sanitizer build.
    m_sandbox->setEnvironmentVariable(QStringLiteral("QT_XCB_GL_INTEGRATION"),
                                      QStringLiteral("none"));
}

void WindowKeptOffOnDisplayTest::cleanup()
{
    m_sandbox.reset();
    m_display.reset();
}

void WindowKeptOffOnDisplayTest::thePlayerIsAsked_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("listWritable");
    QTest::addColumn<QString>("logged");
    // "restarts", "runs on" (until asked to end) or "ends".
    QTest::addColumn<QString>("outcome");
    QTest::newRow("Try it again")
        << "Return" << true
        << "[KEPT OFF] the player tries \"Probe\" (%1) again: the launcher restarts"
        << "restarts";
    QTest::newRow("Start without it")
        << "Escape" << true << "[KEPT OFF] the player starts the launcher without its window"
        << "runs on";
    QTest::newRow("Try it again, the list cannot be written")
        << "Return" << false << "[KEPT OFF] cannot take %1 off the list of plugins kept off"
        << "runs on";
    QTest::newRow("a termination signal")
        << "SIGTERM" << true << "[KEPT OFF] no answer before the termination signal"
        << "ends";
}

void WindowKeptOffOnDisplayTest::thePlayerIsAsked()
{
    QFETCH(QString, answer);
    QFETCH(bool, listWritable);
    QFETCH(QString, logged);
    QFETCH(QString, outcome);
    if (!listWritable && geteuid() != 0)
        QSKIP("a read-only mount needs root");

    LauncherSandbox &sandbox = *m_sandbox;
    const QString window = sandbox.addProbe(
        {{"id", PluginIds::mainWindow}, {"failIn", "prepareStartup"}, {"failBy", "segv"}},
        QStringLiteral("libwindow.so"));
    // Ends the event loop of a launch that runs, once the file appears.
    const QString quit = sandbox.root() + QStringLiteral("/quit");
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
    const qint64 asking = launcher->processId();
    uint32_t dialog = 0;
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
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(window), asking).isEmpty());

    // The list alone on a read-only mount: the log can still be written.
    std::unique_ptr<ReadOnlyMount> readOnlyList;
    if (!listWritable) {
        readOnlyList = std::make_unique<ReadOnlyMount>(listPath(sandbox));
        QVERIFY(readOnlyList->isReadOnly());
    }

    const QString answered = logged.arg(window);
    if (answer == QLatin1String("SIGTERM")) {
        launcher->terminate();
    } else {
        const uint32_t key = answer == QLatin1String("Return") ? returnKey : escapeKey;
        QVERIFY(LauncherSandbox::waitFor([&] {
            m_display->focus(dialog);
            m_display->pressKey(dialog, key);
            return sandbox.waitForLogMessage(answered, 2000);
        }));
    }
    QVERIFY(sandbox.waitForLogMessage(answered));

    if (!listWritable) {
        // The player is told, and the launch goes on without the window.
        uint32_t told = 0;
        QVERIFY(LauncherSandbox::waitFor([&] {
            told = m_display->viewableWindow(dialogTitle);
            return told && told != dialog && m_display->focus(told) &&
                   m_display->pressKey(told, returnKey) &&
                   LauncherSandbox::waitFor([&] { return !m_display->viewableWindow(dialogTitle); },
                                            2000);
        }));
    }

    if (outcome == QLatin1String("restarts")) {
        // This launch ends at once; a new process loads the window's plugin.
        const LauncherRun ended = sandbox.waitForExit(launcher);
        QVERIFY2(ended.finished && ended.exitCode == 0, qPrintable(sandbox.describe(ended)));
        QVERIFY(sandbox.waitForJournalCall(window, QStringLiteral("start")));
        const QList<QJsonObject> starts =
            ProbeFixture::callsNamed(sandbox.journal(window), QStringLiteral("start"));
        QCOMPARE(starts.size(), 1);
        QVERIFY(starts.first().value(QStringLiteral("pid")).toVariant().toLongLong() != asking);
        QVERIFY(!QFile::exists(listPath(sandbox)));
        QVERIFY(touch(quit));
        QVERIFY(sandbox.waitUntilNoLauncherRuns());
    } else if (outcome == QLatin1String("runs on")) {
        // The launcher runs on without the window until asked to end.
        QVERIFY(touch(quit));
        const LauncherRun ended = sandbox.waitForExit(launcher);
        QVERIFY2(ended.finished && ended.exitCode == 7, qPrintable(sandbox.describe(ended)));
        QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(window), asking).isEmpty());
        QVERIFY(readFile(listPath(sandbox)).contains(window));
    } else {
        const LauncherRun ended = sandbox.waitForExit(launcher);
        QVERIFY2(ended.finished && !ended.crashed && ended.exitCode == 0,
                 qPrintable(sandbox.describe(ended)));
        QVERIFY(readFile(listPath(sandbox)).contains(window));
    }
}

QTEST_GUILESS_MAIN(WindowKeptOffOnDisplayTest)
#include "tst_window_kept_off_on_display.moc"
