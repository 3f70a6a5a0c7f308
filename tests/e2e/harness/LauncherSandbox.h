#pragma once

#include "LauncherLog.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <memory>

class QProcess;

// End-to-end harness: runs the real launcher executable in a sandbox of its
// own and reads back what it left behind.
//
// A sandbox is a fresh temporary folder holding
//   bin/        a copy of the build's bin/ folder (orvane, the runtime
//               library, ...) with an EMPTY xplugins/ folder
//   home/, config/, data/, cache/, runtime/ (mode 0700)
//               HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
//               XDG_RUNTIME_DIR of every process it starts
// Processes run with QT_QPA_PLATFORM=offscreen, the sandbox root as working
// directory, and stdout/stderr written to files in the sandbox (never pipes,
// so a chatty process cannot block). Several processes may run in one sandbox
// at the same time (a primary launcher and second launches); they share the
// lock, the command socket, the log and the registry like real launches do.
//
// Plugins: addProbe() installs a probe plugin copy (tests/probe, see
// ProbeFixture.h for its configuration keys and journal) into xplugins/;
// addSamplePlugin() copies one of the plugins the build put into
// bin/xplugins/ by file name.
//
// Waiting never hangs: every wait has a timeout; a process still running
// when its wait ends is killed and the result says finished == false. The
// destructor kills whatever the sandbox's executable still runs, restarted
// (detached) launchers included.
//
// Typical use:
//   LauncherSandbox sandbox;
//   QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
//   const QString probe = sandbox.addProbe({{"exitAfterStartMs", 0}, {"exitCode", 5}});
//   const LauncherRun run = sandbox.run({"--flag"});
//   QVERIFY2(run.finished, qPrintable(sandbox.describe(run)));
//   QCOMPARE(run.exitCode, 5);
//   const QStringList calls = ProbeFixture::callsOf(sandbox.journal(probe));
//   const QList<LogLine> log = sandbox.logLines();

// The outcome of one launcher process.
struct LauncherRun
{
    bool started = false;
    bool finished = false; // false: it did not end in time and was killed
    bool crashed = false;  // ended by a signal (SIGKILL, SIGSEGV, ...)
    int exitCode = -1;
    qint64 pid = 0;
    QString stdoutPath;
    QString stderrPath;
};

class LauncherSandbox
{
public:
    // Generous: CI machines are small and busy.
    static constexpr int DefaultTimeoutMs = 30000;

    LauncherSandbox();
    ~LauncherSandbox();
    LauncherSandbox(const LauncherSandbox &) = delete;
    LauncherSandbox &operator=(const LauncherSandbox &) = delete;

    // False when the sandbox could not be made; errorText() tells why.
    bool isValid() const;
    QString errorText() const;

    // Folders and files.
    QString root() const;
    QString binDirectory() const;
    QString executablePath() const;
    QString pluginDirectory() const;
    QString homeDirectory() const;
    QString configHome() const;
    QString dataHome() const;
    QString cacheHome() const;
    QString runtimeDirectory() const;
    QString logFilePath() const;      // <data>/orvane/logs/orvane.log
    QString registryFilePath() const; // <config>/orvane/registry.ini

    // Plugins. addProbe returns the installed library's absolute path (empty
    // on failure); fileName empty = a fresh unique name.
    QString addProbe(const QJsonObject &config = QJsonObject(),
                     const QString &fileName = QString());
    // The probe's journal, as parsed JSON lines.
    QList<QJsonObject> journal(const QString &probeLibraryPath) const;
    // File names of the plugins the build put into bin/xplugins/.
    static QStringList builtPluginNames();
    bool addSamplePlugin(const QString &fileName);

    // Files next to the executable. writeConfig writes "olauncher.ini" with
    // one line "key=value" per entry in its [config] section, the text as
    // given (key names as the runtime defines them, e.g. "DebuggingPort").
    bool writeConfig(const QMap<QString, QString> &values);
    // "xdata" with [Info] name= and version= (an absent value is left out).
    bool writeInstallationInfo(const QString &name, const QString &version);
    bool removeInstallationInfo();

    // Registry stand-in, keys as "<group>/<value name>", e.g. "Launcher/Version".
    QVariant registryValue(const QString &key) const;
    bool setRegistryValue(const QString &key, const QVariant &value);

    // Environment of the processes started from now on. Starts as the test's
    // own environment minus display, web-engine and XDG variables, plus the
    // sandbox's folders and QT_QPA_PLATFORM=offscreen.
    QProcessEnvironment environment() const;
    void setEnvironmentVariable(const QString &name, const QString &value);
    void unsetEnvironmentVariable(const QString &name);
    // For launches meant to die (die = true): under AddressSanitizer the
    // signal is left to the launcher's own handler and the default action,
    // as in the ordinary build, and the leaks of a process ended mid-call
    // are not reported. false gives the next launches this process's
    // ASAN_OPTIONS again.
    void letTheNextLaunchDie(bool die);

    // Launches from now on go through this command, which runs the launcher
    // with its arguments (setpriv, to run it as another user); empty: none.
    void setLaunchWrapper(const QStringList &command);

    // Runs the launcher with these arguments and waits for its end.
    LauncherRun run(const QStringList &arguments = QStringList(), int timeoutMs = DefaultTimeoutMs);
    // Starts it and returns at once; the sandbox owns the process.
    QProcess *start(const QStringList &arguments = QStringList());
    // Waits for a started process; kills it (and says so) on timeout.
    LauncherRun waitForExit(QProcess *process, int timeoutMs = DefaultTimeoutMs);
    // Sends SIGKILL and waits for its end.
    LauncherRun kill(QProcess *process);

    // Polls until condition() holds or the timeout passes; events are
    // processed meanwhile. Returns the last outcome of condition().
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = DefaultTimeoutMs);
    // Until a probe journal holds `call` at least `count` times.
    bool waitForJournalCall(const QString &probeLibraryPath, const QString &call, int count = 1,
                            int timeoutMs = DefaultTimeoutMs) const;
    // Until the log holds a line whose message contains `text`.
    bool waitForLogMessage(const QString &text, int timeoutMs = DefaultTimeoutMs) const;

    // True once the process has a handler for the signal (a launcher takes
    // SIGTERM as a close only once its event loop is about to run).
    static bool catchesSignal(qint64 pid, int signalNumber);

    // Running processes of this sandbox's executable (detached ones included).
    QList<qint64> runningLauncherPids() const;
    bool waitUntilNoLauncherRuns(int timeoutMs = DefaultTimeoutMs) const;

    // The log file, parsed.
    QList<LogLine> logLines() const;
    // The log file and the standard streams of every process started here:
    // all a launcher may have written text to.
    QStringList outputFiles() const;

    // Text for a failure message: exit status, stderr and the log's tail.
    QString describe(const LauncherRun &run) const;

private:
    bool prepare();
    void killStrays();

    QTemporaryDir m_dir;
    QString m_error;
    QProcessEnvironment m_environment;
    QStringList m_launchWrapper;
    QList<QProcess *> m_processes;
    int m_processCount = 0;
};
