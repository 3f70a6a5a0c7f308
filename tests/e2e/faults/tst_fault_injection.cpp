// Safe start over its whole space rather than by scenario: the real
// launcher with the sample plugins on a virtual display is ended at a moment
// drawn at random from its start to its end, in each way in turn (SIGKILL,
// SIGTERM, SIGHUP, its X server going away, SIGSEGV sent by another
// process). After each, the next start must keep nothing off and
// warn of nothing about a plugin but the documented "tried again" for a
// kill that fell inside a plugin call. Then a plugin that crashes in a call drawn at random
// must be kept off at once, named with its call in the log of the launch
// that crashed.
//
// Reproducible: ORVANE_FAULT_SEED picks the draws (the seed is printed),
// ORVANE_FAULT_RUNS how many runs each test makes.

#include "LauncherLog.h"
#include "LauncherSandbox.h"
#include "PluginCalls.h"
#include "PluginIds.h"
#include "ProbeFixture.h"
#include "VirtualDisplay.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopedPointer>
#include <QThread>
#include <QtTest>

#include <csignal>

namespace {

// From the exec to well after the launcher serves: the start-up, idle
// time and, for SIGTERM, the close.
constexpr int latestMomentMs = 2500;

const QStringList samplePlugins{QStringLiteral("libmainwindow.so"),
                                QStringLiteral("libcommandline.so"),
                                QStringLiteral("libstatistics.so")};

quint32 seed()
{
    bool ok = false;
    const quint32 fromEnvironment = qEnvironmentVariable("ORVANE_FAULT_SEED").toUInt(&ok);
    return ok ? fromEnvironment : 20261218u;
}

int runs()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("ORVANE_FAULT_RUNS", &ok);
    return ok && fromEnvironment > 0 ? fromEnvironment : 10;
}

enum class Ending { Kill, Terminate, HangUp, DisplayGone, SegvFromOutside };

const QList<QPair<Ending, QString>> endings{{Ending::Kill, QStringLiteral("SIGKILL")},
                                            {Ending::Terminate, QStringLiteral("SIGTERM")},
                                            {Ending::HangUp, QStringLiteral("SIGHUP")},
                                            {Ending::DisplayGone,
                                             QStringLiteral("the X server goes away")},
                                            {Ending::SegvFromOutside,
                                             QStringLiteral("SIGSEGV from another process")}};

// The lines the launcher wrote since the log held `from` lines.
QList<LogLine> linesSince(const LauncherSandbox &sandbox, int from)
{
    return sandbox.logLines().mid(from);
}

// Safe start's own say: what it holds against a plugin. Other parts may
// rightly warn of what an abrupt end left behind (the statistics plugin's
// session without a close, the store's lock taken over); that is about the
// launcher, not a plugin.
bool isAboutPlugins(const LogLine &line)
{
    static const QStringList sources{QStringLiteral("SafeStart"), QStringLiteral("PluginManager"),
                                     QStringLiteral("CrashRecord"),
                                     QStringLiteral("KeptOffWindow")};
    return sources.contains(line.file) || line.message.contains(QLatin1String("turned down")) ||
           line.message.contains(QLatin1String("kept off"));
}

bool isTriedAgain(const LogLine &line)
{
    return line.message.contains(QLatin1String("without a crash")) &&
           line.message.contains(QLatin1String("it is tried again"));
}

} // namespace

class FaultInjectionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void healthyPluginsAreNeverKeptOff();
    void aCrashingPluginIsKeptOffAtOnce();

private:
    bool startDisplay();
    // A launch that must come up whole and end in order: nothing kept off,
    // no warning but the documented one. Describes what went wrong.
    QString checkCleanStart(LauncherSandbox &sandbox, bool mayBeTriedAgain);

    QRandomGenerator m_random;
    QScopedPointer<VirtualDisplay> m_display;
};

void FaultInjectionTest::initTestCase()
{
    if (!VirtualDisplay::isAvailable())
        QSKIP("Xvfb is not installed");
    m_random.seed(seed());
    qInfo("fault injection: seed %u, %d runs per test", seed(), runs());
}

bool FaultInjectionTest::startDisplay()
{
    m_display.reset(new VirtualDisplay);
    return m_display->start();
}

QString FaultInjectionTest::checkCleanStart(LauncherSandbox &sandbox, bool mayBeTriedAgain)
{
    if (!m_display && !startDisplay())
        return QStringLiteral("no display");
    sandbox.setEnvironmentVariable(QStringLiteral("DISPLAY"), m_display->name());
    sandbox.letTheNextLaunchDie(false);
    const int from = sandbox.logLines().size();
    QProcess *launcher = sandbox.start();
    const bool up = LauncherSandbox::waitFor([&] {
        return messagesStartingWith(linesSince(sandbox, from), QStringLiteral("[BOOT][P-Boot F]"))
                   .size() == samplePlugins.size();
    });
    if (!up)
        return QStringLiteral("the next start did not come up: ") +
               sandbox.describe(sandbox.kill(launcher));
    ::kill(pid_t(launcher->processId()), SIGTERM);
    const LauncherRun run = sandbox.waitForExit(launcher);
    if (!run.finished || run.crashed || run.exitCode != 0)
        return QStringLiteral("the next start did not end in order: ") + sandbox.describe(run);

    const QList<LogLine> lines = linesSince(sandbox, from);
    QStringList wrong = messagesContaining(lines, QStringLiteral("turned down"));
    int triedAgain = 0;
    for (const LogLine &line : lines) {
        if (line.level != QLatin1String("warning") && line.level != QLatin1String("critical"))
            continue;
        if (!isAboutPlugins(line))
            continue;
        if (isTriedAgain(line) && mayBeTriedAgain && triedAgain++ == 0)
            continue;
        wrong << line.message;
    }
    return wrong.isEmpty() ? QString() : QStringLiteral("the next start said: ") + wrong.join('\n');
}

void FaultInjectionTest::healthyPluginsAreNeverKeptOff()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    for (const QString &plugin : samplePlugins)
        QVERIFY(sandbox.addSamplePlugin(plugin));
    sandbox.setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    QMap<QString, int> covered;
    for (int run = 0; run < runs(); ++run) {
        // Every way in turn, so that a short run still tries each.
        const auto &ending = endings.at(run % endings.size());
        const int momentMs = int(m_random.bounded(quint32(latestMomentMs)));
        const QString draw = QStringLiteral("run %1: %2 at %3 ms").arg(run).arg(ending.second).arg(momentMs);
        qInfo("%s", qPrintable(draw));
        ++covered[ending.second];

        if (!m_display)
            QVERIFY(startDisplay());
        sandbox.setEnvironmentVariable(QStringLiteral("DISPLAY"), m_display->name());
        // Under the sanitizers, the signal goes to the launcher's own
        // handler, and a process ended mid-way is not checked for leaks.
        sandbox.letTheNextLaunchDie(true);
        QProcess *launcher = sandbox.start();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < momentMs && launcher->state() != QProcess::NotRunning)
            QThread::msleep(5);
        const pid_t pid = pid_t(launcher->processId());
        switch (ending.first) {
        case Ending::Kill:
            sandbox.kill(launcher);
            break;
        case Ending::Terminate:
            ::kill(pid, SIGTERM);
            break;
        case Ending::HangUp:
            ::kill(pid, SIGHUP);
            break;
        case Ending::DisplayGone:
            m_display.reset();
            break;
        case Ending::SegvFromOutside:
            ::kill(pid, SIGSEGV);
            break;
        }
        // Whatever the moment, the launch ends by itself: no hang.
        const LauncherRun ended = sandbox.waitForExit(launcher);
        QVERIFY2(ended.finished, qPrintable(draw + QStringLiteral(": ") + sandbox.describe(ended)));

        const QString problem = checkCleanStart(sandbox, true);
        QVERIFY2(problem.isEmpty(), qPrintable(draw + QStringLiteral(": ") + problem));
    }
    for (auto it = covered.cbegin(); it != covered.cend(); ++it)
        qInfo("fault injection: %s %d times", qPrintable(it.key()), it.value());
}

void FaultInjectionTest::aCrashingPluginIsKeptOffAtOnce()
{
    // The probe's names of the calls of a plugin in a free role.
    const QList<QPair<QString, PluginCall>> calls{
        {QStringLiteral("construct"), PluginCall::Load},
        {QStringLiteral("fillInfo"), PluginCall::FillInfo},
        {QStringLiteral("setup"), PluginCall::Setup},
        {QStringLiteral("init"), PluginCall::Init},
        {QStringLiteral("afterInit"), PluginCall::AfterInit},
        {QStringLiteral("start"), PluginCall::Start},
        {QStringLiteral("shutdown"), PluginCall::Shutdown},
        {QStringLiteral("destroy"), PluginCall::Unload}};
    const QStringList ways{QStringLiteral("segv"), QStringLiteral("abort"), QStringLiteral("throw"),
                           QStringLiteral("exit")};

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    for (const QString &plugin : samplePlugins)
        QVERIFY(sandbox.addSamplePlugin(plugin));
    sandbox.setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    for (int run = 0; run < runs(); ++run) {
        const auto &call = calls.at(int(m_random.bounded(quint32(calls.size()))));
        const QString way = ways.at(int(m_random.bounded(quint32(ways.size()))));
        const QString draw = QStringLiteral("run %1: %2 in %3").arg(run).arg(way, call.first);
        qInfo("%s", qPrintable(draw));
        const QString name = ProbeFixture::freshLibraryName(QStringLiteral("crashing"));
        const QString crashing = sandbox.addProbe({{"id", PluginIds::freeSlot4},
                                                   {"failIn", call.first},
                                                   {"failBy", way},
                                                   {"failExitCode", 0}},
                                                  name);
        QVERIFY(!crashing.isEmpty());

        if (!m_display)
            QVERIFY(startDisplay());
        sandbox.setEnvironmentVariable(QStringLiteral("DISPLAY"), m_display->name());
        sandbox.letTheNextLaunchDie(true);
        const int from = sandbox.logLines().size();
        QProcess *launcher = sandbox.start();
        // A crash in the close needs a close: asked for once the launcher is up.
        if (call.second == PluginCall::Shutdown || call.second == PluginCall::Unload) {
            QVERIFY(sandbox.waitForJournalCall(crashing, QStringLiteral("start")));
            ::kill(pid_t(launcher->processId()), SIGTERM);
        }
        const LauncherRun crashed = sandbox.waitForExit(launcher);
        QVERIFY2(crashed.finished, qPrintable(draw + QStringLiteral(": ") + sandbox.describe(crashed)));

        const QStringList crashLines =
            messagesContaining(linesSince(sandbox, from), QStringLiteral("[CRASH]"));
        QVERIFY2(crashLines.size() == 1, qPrintable(draw + QStringLiteral(": ") + sandbox.describe(crashed)));
        const QString named = QStringLiteral("in \"%1\", during the %2 call of \"%1\"")
                                  .arg(crashing, nameOf(call.second));
        QVERIFY2(crashLines.first().contains(named), qPrintable(draw + ": " + crashLines.first()));

        // The next start keeps it off at once, and runs the rest.
        sandbox.letTheNextLaunchDie(false);
        const int nextFrom = sandbox.logLines().size();
        QProcess *next = sandbox.start();
        QVERIFY(LauncherSandbox::waitFor([&] {
            return messagesStartingWith(linesSince(sandbox, nextFrom), QStringLiteral("[BOOT][P-Boot F]"))
                       .size() == samplePlugins.size();
        }));
        ::kill(pid_t(next->processId()), SIGTERM);
        const LauncherRun after = sandbox.waitForExit(next);
        QVERIFY2(after.finished && after.exitCode == 0, qPrintable(sandbox.describe(after)));
        const QStringList off = messagesContaining(linesSince(sandbox, nextFrom),
                                                   QStringLiteral("turned down \"%1\"").arg(crashing));
        QVERIFY2(off.size() == 1 && off.first().contains(QStringLiteral("during its %1 call")
                                                             .arg(nameOf(call.second))),
                 qPrintable(draw + QStringLiteral(": ") + off.join('\n')));
        QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(crashing), after.pid).isEmpty());

        // Out of the way for the next draw.
        QVERIFY(QFile::remove(crashing));
    }
}

QTEST_GUILESS_MAIN(FaultInjectionTest)
#include "tst_fault_injection.moc"
