/*
 * Gives each test a temporary folder with its own copy of the built program, launches processes
 * from that copy and reads back what they leave. The constructor lays out the folders and then
 * fills m_environment, which start() hands to each new process. start() also stores the paths of
 * the output files on the QProcess as properties, and waitForExit() turns that object into a
 * LauncherRun. Tests watch running launchers through journals, the log and /proc, with waitFor()
 * as the polling loop under the other waits.
 */
#include "LauncherSandbox.h"

#include "ProbeFixture.h"
#include "ProcessEnd.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <csignal>

namespace {

const QString BuiltBinDirectory = QStringLiteral(ORVANE_BUILT_BIN_DIR);

// Copies a folder tree; links are made again as links with the same target,
// so the runtime library's version links stay links.
bool copyTree(const QString &from, const QString &to, QString *error)
{
    // mkpath() also succeeds when the folder is already there, but QFile::copy() and QFile::link()
    // below refuse to replace an existing file, so the target should start out without entries of
    // the same names.
    if (!QDir().mkpath(to)) {
        *error = QStringLiteral("cannot make ") + to;
        return false;
    }
    // QDir::System makes links with a missing target appear in the list too. QDir::Hidden is not
    // given, so names that start with a dot are not copied.
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        // Links are tested first because isDir() follows them: a link to a folder would otherwise
        // be copied as a whole tree. A link in /b/bin to /b/bin/x.so.1 is made again with the
        // target "x.so.1".
        if (entry.isSymLink()) {
            // Relative to its folder, so the copy's link stays inside the copy.
            const QString linkTarget = QDir(from).relativeFilePath(entry.symLinkTarget());
            if (!QFile::link(linkTarget, target)) {
                *error = QStringLiteral("cannot copy the link ") + entry.filePath();
                return false;
            }
        } else if (entry.isDir()) {
            if (!copyTree(entry.filePath(), target, error))
                return false;
        } else if (!QFile::copy(entry.filePath(), target)) {
            *error = QStringLiteral("cannot copy ") + entry.filePath();
            return false;
        }
    }
    return true;
}

// A launch as a desktop starts it. A test run from `nohup` or in the
// background of a script inherits SIGHUP or SIGINT ignored, and the launcher
// rightly keeps an ignored signal ignored; the tests that send them would
// then wait for an end that never comes.
class DesktopStartedProcess : public QProcess
{
protected:
    // Runs in the child between fork and exec. An ignored signal stays ignored across exec, so the
    // default has to be restored here; only async-signal-safe calls such as signal() belong in
    // this place.
    void setupChildProcess() override
    {
        for (const int number : {SIGHUP, SIGINT, SIGTERM})
            ::signal(number, SIG_DFL);
    }
};

// Where a process that did not end is stuck, thread by thread; a hang is
// rare and timing-bound, so the moment it shows is the one to look at.
QString threadStacksOf(qint64 pid)
{
    QProcess gdb;
    // Merged so that gdb's own complaints, such as not being allowed to attach, end up in the
    // returned text.
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-batch"), QStringLiteral("-p"),
                                      QString::number(pid), QStringLiteral("-ex"),
                                      QStringLiteral("thread apply all bt")});
    if (!gdb.waitForStarted())
        return QStringLiteral("(no stacks: gdb cannot be started)");
    // Reading the symbols of a large program can take long. After two minutes gdb is killed, and
    // whatever it has printed by then is still returned.
    if (!gdb.waitForFinished(120000)) {
        gdb.kill();
        gdb.waitForFinished();
    }
    return QString::fromLocal8Bit(gdb.readAll());
}

// Returns at most the last maxBytes of the file: with 50000 bytes and a limit of 20000, reading
// starts at byte 30000. The cut may fall inside a UTF-8 character, which then shows as a
// replacement character at the start.
QString readTail(const QString &path, int maxBytes)
{
    QFile file(path);
    // A FIFO in the log's place would block the test.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("(none)");
    if (file.size() > maxBytes)
        file.seek(file.size() - maxBytes);
    return QString::fromUtf8(file.readAll());
}

// A zombie counts as ended: in a container nobody may reap a detached child.
bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The line reads "pid (name) state ...", and the name may itself hold spaces and brackets, so
    // the last ')' is the one that ends it. In "42 (a) b) Z 1" that is index 8, and the state
    // letter is at index 10. Text without a ')' counts as not running.
    const int afterName = text.lastIndexOf(')');
    return afterName >= 0 && text.mid(afterName + 2, 1) != "Z";
}

} // namespace

// A constructor has no return value, so a failure is left in m_error for isValid() and
// errorText().
LauncherSandbox::LauncherSandbox()
{
    if (!m_dir.isValid())
        m_error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
    else
        prepare();
}

// The order matters: the processes started here are ended first, then the detached ones found
// through /proc, all while the folder still exists. m_dir removes the folder only after this body.
// Pointers returned by start() are dangling from here on.
LauncherSandbox::~LauncherSandbox()
{
    for (QProcess *process : qAsConst(m_processes)) {
        if (process->state() != QProcess::NotRunning) {
            killOutsideLeakCheck(process->processId());
            process->waitForFinished(5000);
        }
    }
    qDeleteAll(m_processes);
    killStrays();
}

// Stops at the first failure with m_error set. The environment comes last, so after a failure it
// is still empty; check isValid() before starting anything.
bool LauncherSandbox::prepare()
{
    if (!copyTree(BuiltBinDirectory, binDirectory(), &m_error))
        return false;
    // The copy above brought the built plugins along, so this has to come after it.
    if (!ProbeFixture::resetFolder(pluginDirectory())) {
        m_error = QStringLiteral("cannot empty ") + pluginDirectory();
        return false;
    }
    for (const QString &folder :
         {homeDirectory(), configHome(), dataHome(), cacheHome(), runtimeDirectory()}) {
        if (!QDir().mkpath(folder)) {
            m_error = QStringLiteral("cannot make ") + folder;
            return false;
        }
    }
    // mkpath() leaves the mode to the umask, while the XDG rules want the runtime folder open to
    // its owner alone.
    if (!QFile::setPermissions(runtimeDirectory(),
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        m_error = QStringLiteral("cannot make the runtime folder private");
        return false;
    }

    m_environment = QProcessEnvironment::systemEnvironment();
    // keys() returns a list of its own, so entries can be removed during the loop. The sandbox's
    // XDG_ values must be inserted after it, or the prefix test would remove them again.
    for (const QString &name : m_environment.keys()) {
        if (name.startsWith(QLatin1String("XDG_")) ||
            name.startsWith(QLatin1String("QTWEBENGINE")) || name == QLatin1String("DISPLAY") ||
            name == QLatin1String("WAYLAND_DISPLAY")) {
            m_environment.remove(name);
        }
    }
    m_environment.insert(QStringLiteral("HOME"), homeDirectory());
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome());
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return true;
}

// m_error is written only during construction; later failures, for example in writeConfig(), show
// in that method's return value and not here.
bool LauncherSandbox::isValid() const
{
    return m_error.isEmpty();
}

QString LauncherSandbox::errorText() const
{
    return m_error;
}

QString LauncherSandbox::root() const
{
    return m_dir.path();
}

QString LauncherSandbox::binDirectory() const
{
    return root() + QStringLiteral("/bin");
}

QString LauncherSandbox::executablePath() const
{
    return binDirectory() + QStringLiteral("/orvane");
}

QString LauncherSandbox::pluginDirectory() const
{
    return binDirectory() + QStringLiteral("/xplugins");
}

QString LauncherSandbox::homeDirectory() const
{
    return root() + QStringLiteral("/home");
}

QString LauncherSandbox::configHome() const
{
    return root() + QStringLiteral("/config");
}

QString LauncherSandbox::dataHome() const
{
    return root() + QStringLiteral("/data");
}

QString LauncherSandbox::cacheHome() const
{
    return root() + QStringLiteral("/cache");
}

QString LauncherSandbox::runtimeDirectory() const
{
    return root() + QStringLiteral("/runtime");
}

QString LauncherSandbox::logFilePath() const
{
    return dataHome() + QStringLiteral("/orvane/logs/orvane.log");
}

QStringList LauncherSandbox::outputFiles() const
{
    // The log's path is listed without a check, so it may name a file that does not exist yet.
    QStringList files{logFilePath()};
    // The patterns must match the names that start() gives the files. The order is by name and not
    // by launch: stderr-10.txt comes before stderr-2.txt.
    const QFileInfoList streams =
        QDir(root()).entryInfoList({QStringLiteral("stdout-*"), QStringLiteral("stderr-*")});
    for (const QFileInfo &stream : streams)
        files << stream.absoluteFilePath();
    return files;
}

QString LauncherSandbox::registryFilePath() const
{
    return configHome() + QStringLiteral("/orvane/registry.ini");
}

QString LauncherSandbox::addProbe(const QJsonObject &config, const QString &fileName)
{
    const QString name = fileName.isEmpty() ? ProbeFixture::freshLibraryName() : fileName;
    return ProbeFixture::installProbe(pluginDirectory(), name, config);
}

// The journal's path is derived from the library's path, so pass the one that addProbe() returned.
QList<QJsonObject> LauncherSandbox::journal(const QString &probeLibraryPath) const
{
    return ProbeFixture::readJournal(ProbeFixture::journalPathOf(probeLibraryPath));
}

// Reads the build's folder, because the sandbox's own copy was emptied by prepare().
QStringList LauncherSandbox::builtPluginNames()
{
    return QDir(BuiltBinDirectory + QStringLiteral("/xplugins")).entryList(QDir::Files);
}

// QFile::copy() does not overwrite, so adding the same plugin twice returns false the second time.
bool LauncherSandbox::addSamplePlugin(const QString &fileName)
{
    return QFile::copy(BuiltBinDirectory + QStringLiteral("/xplugins/") + fileName,
                       pluginDirectory() + QLatin1Char('/') + fileName);
}

// Each call replaces the whole file, so pass all the values together. Nothing is escaped: a line
// break in a value would start a new line in the file.
bool LauncherSandbox::writeConfig(const QMap<QString, QString> &values)
{
    QFile file(binDirectory() + QStringLiteral("/olauncher.ini"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out << "[config]\n";
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        out << it.key() << '=' << it.value() << '\n';
    // The text is buffered until now; without the flush a failed write would come too late for the
    // error check below.
    out.flush();
    return file.error() == QFile::NoError;
}

bool LauncherSandbox::writeInstallationInfo(const QString &name, const QString &version)
{
    QFile file(binDirectory() + QStringLiteral("/xdata"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out << "[Info]\n";
    // Null and empty differ here: QString() leaves the line out, while an empty but non-null
    // string writes "name=" with no value.
    if (!name.isNull())
        out << "name=" << name << '\n';
    if (!version.isNull())
        out << "version=" << version << '\n';
    out.flush();
    return file.error() == QFile::NoError;
}

// A file that is already absent counts as success.
bool LauncherSandbox::removeInstallationInfo()
{
    const QString path = binDirectory() + QStringLiteral("/xdata");
    return !QFile::exists(path) || QFile::remove(path);
}

QVariant LauncherSandbox::registryValue(const QString &key) const
{
    // A new QSettings for each read picks up what a launcher has written since the last one. A
    // missing key gives an invalid QVariant.
    return QSettings(registryFilePath(), QSettings::IniFormat).value(key);
}

bool LauncherSandbox::setRegistryValue(const QString &key, const QVariant &value)
{
    QDir().mkpath(QFileInfo(registryFilePath()).path());
    QSettings registry(registryFilePath(), QSettings::IniFormat);
    registry.setValue(key, value);
    // Writes the file now, so that status() covers the write and a launcher started next finds the
    // value.
    registry.sync();
    return registry.status() == QSettings::NoError;
}

QProcessEnvironment LauncherSandbox::environment() const
{
    return m_environment;
}

void LauncherSandbox::setEnvironmentVariable(const QString &name, const QString &value)
{
    m_environment.insert(name, value);
}

// Despite the name, the setting holds for every later launch until it is called with false. The
// base is this process's own variable and not m_environment, so repeated calls do not pile up the
// options; an ASAN_OPTIONS set through setEnvironmentVariable() is lost. The options are appended
// because a later one overrides an earlier one of the same name.
void LauncherSandbox::letTheNextLaunchDie(bool die)
{
    const QString inherited = qEnvironmentVariable("ASAN_OPTIONS");
    if (die)
        setEnvironmentVariable(QStringLiteral("ASAN_OPTIONS"),
                               inherited +
                                   QStringLiteral(":handle_segv=0:handle_abort=0:detect_leaks=0"));
    else if (inherited.isEmpty())
        unsetEnvironmentVariable(QStringLiteral("ASAN_OPTIONS"));
    else
        setEnvironmentVariable(QStringLiteral("ASAN_OPTIONS"), inherited);
}

void LauncherSandbox::unsetEnvironmentVariable(const QString &name)
{
    m_environment.remove(name);
}

LauncherRun LauncherSandbox::run(const QStringList &arguments, int timeoutMs)
{
    return waitForExit(start(arguments), timeoutMs);
}

void LauncherSandbox::setLaunchWrapper(const QStringList &command)
{
    m_launchWrapper = command;
}

// Returns the process even when it could not be started; waitForExit() then reports started ==
// false.
QProcess *LauncherSandbox::start(const QStringList &arguments)
{
    // Keeps the output files of launches in one sandbox apart; the first launch gets number 1.
    const int number = ++m_processCount;
    auto *process = new DesktopStartedProcess;
    m_processes.append(process);
    if (m_launchWrapper.isEmpty()) {
        process->setProgram(executablePath());
        process->setArguments(arguments);
    } else {
        // With the wrapper {"w", "-a"} and the argument "--flag" the command is "w -a <executable>
        // --flag". The process id is then the wrapper's, unless it replaces itself with the
        // launcher by exec.
        process->setProgram(m_launchWrapper.first());
        process->setArguments(m_launchWrapper.mid(1) + QStringList{executablePath()} + arguments);
    }
    process->setProcessEnvironment(m_environment);
    process->setWorkingDirectory(root());
    process->setStandardOutputFile(root() + QStringLiteral("/stdout-%1.txt").arg(number));
    process->setStandardErrorFile(root() + QStringLiteral("/stderr-%1.txt").arg(number));
    // QProcess has no getter for its output files, so the paths travel as properties;
    // waitForExit() reads them under these names.
    process->setProperty("stdoutPath", root() + QStringLiteral("/stdout-%1.txt").arg(number));
    process->setProperty("stderrPath", root() + QStringLiteral("/stderr-%1.txt").arg(number));
    process->start();
    // Blocks until the start has succeeded or failed, so that processId() and error() mean
    // something to the caller.
    process->waitForStarted(DefaultTimeoutMs);
    return process;
}

LauncherRun LauncherSandbox::waitForExit(QProcess *process, int timeoutMs)
{
    LauncherRun result;
    result.stdoutPath = process->property("stdoutPath").toString();
    result.stderrPath = process->property("stderrPath").toString();
    // Read before the wait, because QProcess drops the id once it has seen the process end. For
    // one that has already been seen to end this is 0.
    result.pid = process->processId();
    // NotRunning alone cannot tell a process that has ended from one that never began; the error
    // decides between them.
    result.started =
        process->state() != QProcess::NotRunning || process->error() != QProcess::FailedToStart;
    if (!result.started)
        return result;

    // The stacks have to be taken before the kill, while the threads still exist. On this path
    // finished and crashed both stay false and exitCode stays -1, although the process is killed.
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(timeoutMs)) {
        // Told here in full: a test's failure message is cut short.
        qWarning().noquote() << "launcher pid" << result.pid << "did not end; its threads:\n"
                             << threadStacksOf(result.pid) << "\n--- log (tail) ---\n"
                             << readTail(logFilePath(), 20000);
        killOutsideLeakCheck(process->processId());
        process->waitForFinished(5000);
        return result;
    }
    result.finished = true;
    result.crashed = process->exitStatus() == QProcess::CrashExit;
    // QProcess gives no valid exit code after a crash, so -1 stands in. Look at finished and
    // crashed before trusting the code.
    result.exitCode = result.crashed ? -1 : process->exitCode();
    return result;
}

// A process killed here comes back as finished and crashed, unlike one killed for its timeout in
// waitForExit(). One that had already ended keeps its own result.
LauncherRun LauncherSandbox::kill(QProcess *process)
{
    if (process->state() != QProcess::NotRunning)
        killOutsideLeakCheck(process->processId());
    return waitForExit(process, DefaultTimeoutMs);
}

bool LauncherSandbox::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    // The condition is tested before the deadline, so even a timeout of 0 checks it, and it gets a
    // last look after expiry. A timeout of -1 would never expire.
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        // Handling events lets the QProcess objects notice that their children have ended; the
        // sleep keeps the loop from using a full core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

bool LauncherSandbox::waitForJournalCall(const QString &probeLibraryPath, const QString &call,
                                         int count, int timeoutMs) const
{
    // The journal is read anew on each poll. More calls than asked for also satisfy the wait, so
    // it cannot prove an exact number.
    return waitFor(
        [&] { return ProbeFixture::callsOf(journal(probeLibraryPath)).count(call) >= count; },
        timeoutMs);
}

bool LauncherSandbox::waitForLogMessage(const QString &text, int timeoutMs) const
{
    return waitFor(
        [&] {
            // Lines logged before the wait began count too, so a text that an earlier launch
            // logged ends the wait at once.
            const QList<LogLine> lines = logLines();
            return std::any_of(lines.cbegin(), lines.cend(),
                               [&](const LogLine &line) { return line.message.contains(text); });
        },
        timeoutMs);
}

bool LauncherSandbox::catchesSignal(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The value is a hexadecimal mask in which signal n has bit n - 1. For SIGTERM, 15, a mask
        // of 4000 shifted right by 14 gives 1. An ignored signal is not in this mask and gives
        // false.
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    }
    return false;
}

QList<qint64> LauncherSandbox::runningLauncherPids() const
{
    QList<qint64> pids;
    // The links in /proc/<pid>/exe hold resolved paths, so ours must be resolved too, or a
    // temporary folder reached through a link would never match.
    const QString executable = QFileInfo(executablePath()).canonicalFilePath();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        // Entries such as "self" are not numbers and drop out. A process may end between the
        // listing and this test; its stat file is then gone and it is skipped.
        if (isPid && isRunning(pid) &&
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == executable) {
            pids.append(pid);
        }
    }
    return pids;
}

bool LauncherSandbox::waitUntilNoLauncherRuns(int timeoutMs) const
{
    return waitFor([this] { return runningLauncherPids().isEmpty(); }, timeoutMs);
}

void LauncherSandbox::killStrays()
{
    const QList<qint64> pids = runningLauncherPids();
#ifdef Q_OS_UNIX
    for (const qint64 pid : pids)
        killOutsideLeakCheck(pid);
#endif
    // SIGKILL takes effect only after a moment; this gives the processes up to five seconds to go
    // before the destructor lets the folder be removed.
    waitUntilNoLauncherRuns(5000);
}

QList<LogLine> LauncherSandbox::logLines() const
{
    // The files the log moved aside come first, oldest first, so that a
    // line's index stays where it was across a rotation: long runs fill
    // the log past its size.
    QStringList files{logFilePath()};
    // The list's size doubles as the next number to look for. With .1 and .2 present the list
    // grows to .1, log and then .2, .1, log; the search ends at the first missing number.
    while (QFile::exists(logFilePath() + QStringLiteral(".%1").arg(files.size())))
        files.prepend(logFilePath() + QStringLiteral(".%1").arg(files.size()));
    QList<LogLine> lines;
    for (const QString &file : qAsConst(files))
        lines += readLauncherLog(file);
    return lines;
}

// Also works for a run that never started: a missing file reads as "(none)". The log is shared by
// the sandbox's launches, so its tail may hold lines of other processes.
QString LauncherSandbox::describe(const LauncherRun &run) const
{
    QString text;
    QTextStream out(&text);
    out << "launcher pid " << run.pid << ": started " << run.started << ", finished "
        << run.finished << ", crashed " << run.crashed << ", exit code " << run.exitCode
        << "\n--- stderr ---\n"
        << readTail(run.stderrPath, 4000) << "\n--- log (tail) ---\n"
        << readTail(logFilePath(), 6000);
    return text;
}
