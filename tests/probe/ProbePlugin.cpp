/*
 * Acts as a plugin whose behaviour comes from a JSON file beside its own library, and writes the
 * calls it receives to a journal. The constructor finds the library's path, loads the
 * configuration and picks the journal, and the later methods depend on those. Most calls follow
 * one pattern: record() writes the journal line, failIfConfigured() may end the process there, and
 * only then is the call's work done, so a failing call is still on record. Timers on the event
 * loop carry out delayed exits, hiding the widget and queued tickets, while a failure outside the
 * main thread runs on a detached thread.
 */
#include "ProbePlugin.h"

#include "IPluginManager.h"
#include "PluginIds.h"
#include "PluginInfo.h"
#include "PluginInterface.h"
#include "olauncher/PluginAccess.h"
#include "olauncher/SignalStack.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtDebug>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdlib>
#include <cstring>
#ifdef Q_OS_WIN
#include <iterator>
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#endif
#include <stdexcept>
#include <thread>

namespace {

const QString defaultId = QStringLiteral("{91240a5d-8a30-46b6-b9db-40412ff98cc4}");

// Any address inside this library tells which file it came from, and so
// which copy of the probe is running.
QString ownLibraryPath()
{
#ifdef Q_OS_WIN
    // The address of this function stands in for a module name, and the reference count is left
    // alone, so there is no handle to release afterwards.
    HMODULE module = nullptr;
    wchar_t path[32768];
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ownLibraryPath), &module))
        return QString();
    const DWORD length = GetModuleFileNameW(module, path, DWORD(std::size(path)));
    return QDir::fromNativeSeparators(QString::fromWCharArray(path, int(length)));
#else
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&ownLibraryPath), &info) == 0 || !info.dli_fname)
        return QString();
    return QFile::decodeName(info.dli_fname);
#endif
}

// Deep enough to overflow any thread's stack.
volatile bool keepRecursing = true;

// The volatile flag keeps the compiler from proving the recursion endless, and reading frame[0]
// after the inner call keeps that call from becoming a jump that reuses the frame. Each level
// therefore takes at least 1024 bytes of stack.
int overflowStack(int depth)
{
    if (!keepRecursing)
        return depth;
    volatile char frame[1024];
    frame[0] = char(depth);
    return overflowStack(depth + 1) + frame[0];
}

// Waits, without an event loop, until the file exists.
void waitForFile(const QString &path)
{
    // Blocks the calling thread with no time limit, looking again every 10 ms.
    while (!QFile::exists(path))
        QThread::msleep(10);
}

// A missing, unreadable or malformed file gives an empty object, which leaves the probe with its
// defaults.
QJsonObject readJsonObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

#ifdef PROBE_WITH_MISSING_SYMBOL
// Data nobody defines: the dynamic linker must resolve it when the library
// is opened, so opening fails although the plugin metadata is all there.
extern "C" int probeDataNobodyDefines;
// Using the variable here is what makes the library refer to it; the declaration alone would leave
// nothing to resolve.
extern "C" Q_DECL_EXPORT int probeReadMissingData()
{
    return probeDataNobodyDefines;
}
#endif

// The configuration must be read first, since both the failure check and the journal line it
// writes depend on it.
ProbePlugin::ProbePlugin()
{
    readConfig();
    failIfConfigured(QStringLiteral("construct"));
}

ProbePlugin::~ProbePlugin()
{
    record(QStringLiteral("destroyed"));
    failIfConfigured(QStringLiteral("destroy"));
    delete m_widget;
}

void ProbePlugin::readConfig()
{
    m_libraryPath = ownLibraryPath();
    m_config = readJsonObject(m_libraryPath + QStringLiteral(".json"));
    // Settled before the overlay below, because the journal's content decides whether this is a
    // later run.
    m_journalPath = m_config.value(QStringLiteral("journal"))
                        .toString(m_libraryPath + QStringLiteral(".journal"));

    if (journalHoldsStartOfAnotherRun()) {
        const QJsonObject overlay = m_config.value(QStringLiteral("laterRuns")).toObject();
        // With "exitCode": 5 and "laterRuns": {"exitCode": 0}, the first process exits with 5 and
        // the next one with 0. Keys the overlay does not name keep their values.
        for (auto it = overlay.begin(); it != overlay.end(); ++it)
            m_config.insert(it.key(), it.value());
        // Applied after the overlay, so this shorthand wins over an "exitCode" inside "laterRuns".
        if (m_config.contains(QStringLiteral("exitCodeOnLaterRuns")))
            m_config.insert(QStringLiteral("exitCode"),
                            m_config.value(QStringLiteral("exitCodeOnLaterRuns")));
    }

    const QJsonValue offers = m_config.value(QStringLiteral("offers"));
    // An empty list offers none of the three interfaces; only an absent key, or one that is no
    // list, offers them all.
    if (offers.isArray()) {
        for (const QJsonValue &name : offers.toArray())
            m_offers.append(name.toString());
    } else {
        m_offers = QStringList{QStringLiteral("IMainWindow"), QStringLiteral("ICommandLine"),
                               QStringLiteral("IBuriedpoint")};
    }
}

// The pid tells the runs apart. A "start" written by this process, perhaps by another probe
// sharing the journal, does not count, and a journal that cannot be opened means a first run.
bool ProbePlugin::journalHoldsStartOfAnotherRun() const
{
    QFile journal(m_journalPath);
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    const qint64 ownPid = QCoreApplication::applicationPid();
    while (!journal.atEnd()) {
        const QJsonObject line = QJsonDocument::fromJson(journal.readLine()).object();
        if (line.value(QStringLiteral("call")).toString() == QLatin1String("start") &&
            line.value(QStringLiteral("pid")).toVariant().toLongLong() != ownPid)
            return true;
    }
    return false;
}

void ProbePlugin::record(const QString &call, const QJsonValue &arg, const QJsonObject &extra) const
{
    // Starts from the extra keys, so the standard ones inserted below win if a name occurs twice.
    QJsonObject line = extra;
    line.insert(QStringLiteral("call"), call);
    line.insert(QStringLiteral("arg"), arg);
    line.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    // Taken from the calling thread, which need not be the main one: fail() also records from a
    // std::thread, for which Qt supplies a QThread object on demand.
    line.insert(QStringLiteral("loop"), QThread::currentThread()->loopLevel());
    line.insert(QStringLiteral("ms"), QDateTime::currentMSecsSinceEpoch());
    line.insert(QStringLiteral("lib"), QFileInfo(m_libraryPath).fileName());

    // Opened and closed per line, so a crash or exit right after the call
    // still leaves it on disk.
    QFile journal(m_journalPath);
    if (journal.open(QIODevice::WriteOnly | QIODevice::Append))
        journal.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    journal.close();
    // The sleep comes after the line is on disk, so a test can see that the call has begun while
    // it is still running. It also delays a failure configured for the same call.
    const int slowMs = m_config.value(QStringLiteral("slowCalls")).toObject().value(call).toInt();
    if (slowMs > 0)
        QThread::msleep(static_cast<unsigned long>(slowMs));
}

// Answers interface queries from the configuration instead of from the class's real bases, by
// identifier as well as by plain name. The result is a void pointer, so each branch must cast to
// the requested interface first: with several base classes the subobjects lie at different
// addresses, and returning this directly would give callers the wrong one.
void *ProbePlugin::qt_metacast(const char *className)
{
    if (!className)
        return nullptr;
#ifndef PROBE_WITHOUT_IPLUGIN
    // The identifier is fixed at build time, which lets one source produce the variants that
    // answer to another identifier or, with this block left out, to none.
    if (std::strcmp(className, PROBE_IPLUGIN_IID) == 0 || std::strcmp(className, "IPlugin") == 0)
        return static_cast<IPlugin *>(this);
#endif
    if (m_offers.contains(QLatin1String("IMainWindow")) &&
        (std::strcmp(className, IMainWindow_iid) == 0 ||
         std::strcmp(className, "IMainWindow") == 0))
        return static_cast<IMainWindow *>(this);
    if (m_offers.contains(QLatin1String("ICommandLine")) &&
        (std::strcmp(className, ICommandLine_iid) == 0 ||
         std::strcmp(className, "ICommandLine") == 0))
        return static_cast<ICommandLine *>(this);
    if (m_offers.contains(QLatin1String("IBuriedpoint")) &&
        (std::strcmp(className, IBuriedpoint_iid) == 0 ||
         std::strcmp(className, "IBuriedpoint") == 0))
        return static_cast<IBuriedpoint *>(this);
    return QObject::qt_metacast(className);
}

QObject *ProbePlugin::object()
{
    if (m_config.value(QStringLiteral("objectIsNull")).toBool())
        return nullptr;
    return this;
}

QUuid ProbePlugin::id()
{
    // The switch happens once setup() has run to its end, even if it was configured to return
    // false.
    if (m_setupDone && m_config.contains(QStringLiteral("idAfterSetup")))
        return QUuid(m_config.value(QStringLiteral("idAfterSetup")).toString());
    return QUuid(m_config.value(QStringLiteral("id")).toString(defaultId));
}

void ProbePlugin::fillInfo(PluginInfo *info)
{
    record(QStringLiteral("fillInfo"));
    failIfConfigured(QStringLiteral("fillInfo"));
    info->name = QFileInfo(m_libraryPath).fileName();
    info->version = QStringLiteral("1.0");
    info->vendor = QStringLiteral("Orvane tests");
    // The id as text, and the file name above, let a test tell several loaded copies apart.
    info->description = id().toString();
}

// Expects a valid initOrder pointer, while a null manager is accepted. The order is journalled as
// received, before the configuration may replace it.
bool ProbePlugin::setup(IPluginManager *manager, int *initOrder)
{
    record(QStringLiteral("setup"), *initOrder);
    failIfConfigured(QStringLiteral("setup"));
    m_manager = manager;
    if (manager) {
        // Remembered so that askAccessors() can compare them during shutdown with what the runtime
        // hands out by then.
        m_roleWindow = pluginInterface<IMainWindow>(manager, PluginIds::mainWindow);
        m_roleCommandLine = pluginInterface<ICommandLine>(manager, PluginIds::commandLine);
    }
    if (m_config.contains(QStringLiteral("initOrder")))
        *initOrder = m_config.value(QStringLiteral("initOrder")).toInt();
    m_setupDone = true;
    return m_config.value(QStringLiteral("setupResult")).toBool(true);
}

void ProbePlugin::init()
{
    record(QStringLiteral("init"));
#ifndef Q_OS_WIN
    if (m_config.contains(QStringLiteral("holdLoaderLock"))) {
        const QByteArray library =
            QFile::encodeName(m_config.value(QStringLiteral("holdLoaderLock")).toString());
        // The library's constructor does not return, so neither does dlopen; the thread is
        // detached because joining it would block init() for good. The path is captured by value
        // to outlive this scope.
        std::thread([library] { dlopen(library.constData(), RTLD_NOW); }).detach();
        // Written by that library's constructor, in the current folder.
        waitForFile(QStringLiteral("loader-held"));
    }
#endif
    failIfConfigured(QStringLiteral("init"));
    if (m_config.contains(QStringLiteral("failOnThreadAfterMs")) ||
        m_config.contains(QStringLiteral("failOnThreadWhenFileExists"))) {
        // An absent key reads as 0, so with a trigger file alone the thread fails as soon as it
        // sees the file.
        const auto afterMs = static_cast<unsigned long>(
            m_config.value(QStringLiteral("failOnThreadAfterMs")).toInt());
        const QString trigger = m_config.value(QStringLiteral("failOnThreadWhenFileExists")).toString();
        const bool signalStack = m_config.value(QStringLiteral("signalStack")).toBool();
        // The settings are read before the thread starts and handed over as copies. Detached, the
        // thread runs on while init() returns and later calls are made, so the failure can strike
        // in the middle of one.
        std::thread([this, afterMs, trigger, signalStack] {
            if (signalStack)
                SignalStack::giveThisThreadOne();
            if (!trigger.isEmpty())
                waitForFile(trigger);
            QThread::msleep(afterMs);
            fail(QStringLiteral("thread"));
        }).detach();
    }
    // Comes after the thread was started, so the two can overlap: with "initSleepMs" 500 and
    // "failOnThreadAfterMs" 100, the process ends while init() is still asleep.
    const int sleepMs = m_config.value(QStringLiteral("initSleepMs")).toInt(0);
    if (sleepMs > 0)
        QThread::msleep(static_cast<unsigned long>(sleepMs));
}

void ProbePlugin::afterInit()
{
    record(QStringLiteral("afterInit"));
    failIfConfigured(QStringLiteral("afterInit"));
}

bool ProbePlugin::start()
{
    record(QStringLiteral("start"));
    failIfConfigured(QStringLiteral("start"));
    const QJsonArray logLines = m_config.value(QStringLiteral("logLines")).toArray();
    for (const QJsonValue &line : logLines) {
        qInfo().noquote() << line.toString();
        qWarning() << line.toString();
    }
    if (m_config.value(QStringLiteral("showWidgetOnStart")).toBool(false)) {
        m_widget = new QWidget;
        m_widget->setWindowTitle(QFileInfo(m_libraryPath).fileName());
        m_widget->resize(160, 90);
        m_widget->show();
        if (m_config.contains(QStringLiteral("hideWidgetAfterMs"))) {
            // Passing this as context drops the timer if the plugin is destroyed first.
            QTimer::singleShot(m_config.value(QStringLiteral("hideWidgetAfterMs")).toInt(), this,
                               [this] {
                                   if (m_widget)
                                       m_widget->hide();
                               });
        }
    }
    // Asks for the key's presence, since 0 is a valid delay and must not be taken for "no exit".
    if (m_config.contains(QStringLiteral("exitAfterStartMs")))
        scheduleExit(m_config.value(QStringLiteral("exitAfterStartMs")).toInt(),
                     m_config.value(QStringLiteral("exitCode")).toInt(0));
    if (m_config.contains(QStringLiteral("exitWhenFileExists")))
        exitWhenFileExists(m_config.value(QStringLiteral("exitWhenFileExists")).toString(),
                           m_config.value(QStringLiteral("exitCode")).toInt(0));
    // Returned after the timers and the widget are set up, so a start that reports false still
    // exits or shows its window as configured.
    return m_config.value(QStringLiteral("startResult")).toBool(true);
}

// Without "failIn" the value is an empty string, which equals none of the call names.
void ProbePlugin::failIfConfigured(const QString &call) const
{
    if (m_config.value(QStringLiteral("failIn")).toString() == call)
        fail(call);
}

// Writes its "failing" line first, as nothing can be written afterwards. An absent or unknown
// "failBy" matches no branch and ends in the SIGSEGV at the bottom, and so does "foreign" on
// Windows, where its branch is not built.
void ProbePlugin::fail(const QString &call) const
{
    const QString how = m_config.value(QStringLiteral("failBy")).toString();
    record(QStringLiteral("failing"), how);
    if (how == QLatin1String("abort"))
        std::abort();
    if (how == QLatin1String("throw")) {
        const QString text =
            m_config.value(QStringLiteral("failText")).toString(QStringLiteral("probe fails in ") + call);
        // An "é" becomes the single byte E9 in Latin-1 but C3 A9 in UTF-8, so the first form lets
        // a test see how invalid UTF-8 in what() is handled.
        const QByteArray bytes = m_config.value(QStringLiteral("failTextLatin1")).toBool()
                                     ? text.toLatin1()
                                     : text.toUtf8();
        // On the probe's own thread nothing catches this, so it ends in std::terminate.
        throw std::runtime_error(bytes.toStdString());
    }
    // Passing the result to std::exit uses it, so the recursion cannot be dropped as having no
    // effect.
    if (how == QLatin1String("overflow"))
        std::exit(overflowStack(0));
#ifndef Q_OS_WIN
    if (how == QLatin1String("foreign")) {
        // A thread that runs the C library's code alone, none of ours.
        pthread_t thread;
        // strlen serves as the thread's start routine and gets the null argument, so it reads from
        // address zero with no frame of this library on that stack. The double cast is needed
        // because its signature is not that of a start routine.
        pthread_create(&thread, nullptr, reinterpret_cast<void *(*)(void *)>(reinterpret_cast<void (*)()>(&strlen)), nullptr);
        // Holds the calling thread here, so it does not go on to raise its own signal while the
        // other one crashes.
        pthread_join(thread, nullptr);
    }
#endif
    if (how == QLatin1String("exit"))
        std::exit(m_config.value(QStringLiteral("failExitCode")).toInt(0));
    if (how == QLatin1String("hang")) {
        for (;;)
            QThread::sleep(1);
    }
    std::raise(SIGSEGV);
}

void ProbePlugin::scheduleExit(int afterMs, int code)
{
    // Even with a delay of 0 the exit waits until an event loop runs, so start() returns first.
    QTimer::singleShot(afterMs, this, [code] { QCoreApplication::exit(code); });
}

void ProbePlugin::exitWhenFileExists(const QString &path, int code)
{
    auto *timer = new QTimer(this);
    // Removing the file is both the test and the claim: remove fails while the file is absent, and
    // the timer tries again 20 ms later.
    connect(timer, &QTimer::timeout, this, [timer, path, code] {
        // Taken away, so the launcher after a restart does not exit too.
        if (!QFile::remove(path))
            return;
        timer->stop();
        QCoreApplication::exit(code);
    });
    timer->start(20);
}

// The lookups run while the manager is shutting plugins down, so the journal shows which plugins
// it still finds at this point, beginning with the probe itself.
void ProbePlugin::shutdown()
{
    record(QStringLiteral("shutdown"));
    failIfConfigured(QStringLiteral("shutdown"));
    lookUp(id().toString());
    const QJsonArray others = m_config.value(QStringLiteral("lookupDuringShutdown")).toArray();
    for (const QJsonValue &other : others)
        lookUp(other.toString());
    if (m_config.value(QStringLiteral("askAccessorsDuringShutdown")).toBool())
        askAccessors();
}

void ProbePlugin::askAccessors()
{
    // What the manager finds and what the accessor hands out are recorded separately, as the two
    // may differ during shutdown. "Handed out" also requires that setup() got a pointer, so two
    // nulls do not count as a match.
    const bool windowFound =
        m_manager && pluginInterface<IMainWindow>(m_manager, PluginIds::mainWindow);
    const bool commandLineFound =
        m_manager && pluginInterface<ICommandLine>(m_manager, PluginIds::commandLine);
    record(QStringLiteral("accessors"), QJsonValue(),
           QJsonObject{
               {QStringLiteral("mainWindowFound"), windowFound},
               {QStringLiteral("mainWindowHandedOut"),
                m_roleWindow && Plugin::MainWindowPlugin() == m_roleWindow},
               {QStringLiteral("commandLineFound"), commandLineFound},
               {QStringLiteral("commandLineHandedOut"),
                m_roleCommandLine && iCommandLine() == m_roleCommandLine},
           });
}

// Without a manager, as after a setup() given null or one that did not run, the lookup is recorded
// as not found.
void ProbePlugin::lookUp(const QString &id)
{
    const bool found = m_manager && m_manager->getPlugin(QUuid(id));
    record(QStringLiteral("lookup"), id, QJsonObject{{QStringLiteral("found"), found}});
}

void ProbePlugin::prepareStartup(bool firstRun)
{
    record(QStringLiteral("prepareStartup"), firstRun);
    failIfConfigured(QStringLiteral("prepareStartup"));
}

void ProbePlugin::onQuitRequested()
{
    record(QStringLiteral("onQuitRequested"));
    failIfConfigured(QStringLiteral("onQuitRequested"));
    // Checks for the key because 0 is a usable exit code; without it the request is only
    // journalled.
    if (m_config.contains(QStringLiteral("quitOnQuitRequested")))
        QCoreApplication::exit(m_config.value(QStringLiteral("quitOnQuitRequested")).toInt());
}

void ProbePlugin::onHostReady()
{
    record(QStringLiteral("onHostReady"));
    failIfConfigured(QStringLiteral("onHostReady"));
}

void ProbePlugin::handleCommandLine(const QString &commandLine)
{
    record(QStringLiteral("handleCommandLine"), commandLine);
    failIfConfigured(QStringLiteral("handleCommandLine"));
}

QString ProbePlugin::optionText(int option)
{
    record(QStringLiteral("optionText"), option);
    if (option != 1)
        return QString();
    return m_config.value(QStringLiteral("optionText")).toString();
}

ReportTicket ProbePlugin::sendLauncherEvent(const LauncherEventArgs &args)
{
    record(QStringLiteral("sendLauncherEvent"),
           QJsonObject{{QStringLiteral("event"), args.event}, {QStringLiteral("text"), args.text}});
    failIfConfigured(QStringLiteral("sendLauncherEvent"));
    return issueTicket();
}

ReportTicket ProbePlugin::sendReport()
{
    record(QStringLiteral("sendReport"));
    failIfConfigured(QStringLiteral("sendReport"));
    return issueTicket();
}

// Serials are incremented before use, so the first ticket is 1. A clock starts for every ticket,
// including one with a negative delay, which isReportFinished() then keeps unfinished.
ReportTicket ProbePlugin::issueTicket()
{
    const quint64 serial = ++m_lastSerial;
    m_ticketClocks[serial].start();
    const int delayMs = m_config.value(QStringLiteral("ticketDelayMs")).toInt(0);
    if (delayMs >= 0 && m_config.value(QStringLiteral("finishViaQueuedWork")).toBool(false)) {
        // Finishes only when a timer fires, that is while an event loop runs.
        QTimer::singleShot(delayMs, this,
                           [this, serial] { m_ticketsDoneByQueuedWork.insert(serial); });
    }
    return ReportTicket{static_cast<quint64>(QCoreApplication::applicationPid()), serial};
}

// A serial this probe did not issue counts as unfinished. Each query is journalled with its
// answer, so a test can follow the polling.
qint32 ProbePlugin::isReportFinished(const ReportTicket &ticket)
{
    const int delayMs = m_config.value(QStringLiteral("ticketDelayMs")).toInt(0);
    bool finished = false;
    if (m_ticketClocks.contains(ticket.serial) && delayMs >= 0) {
        if (m_config.value(QStringLiteral("finishViaQueuedWork")).toBool(false))
            finished = m_ticketsDoneByQueuedWork.contains(ticket.serial);
        else
            finished = m_ticketClocks.value(ticket.serial).elapsed() >= delayMs;
    }
    record(QStringLiteral("isReportFinished"), static_cast<qint64>(ticket.serial),
           QJsonObject{{QStringLiteral("result"), finished ? 1 : 0}});
    return finished ? 1 : 0;
}
