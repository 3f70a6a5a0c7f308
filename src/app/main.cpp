// The launcher host's whole life, in one fixed order on the GUI thread: the
// order fixes what is already set up when each runtime service, each plugin
// operation and the event loop run.

#include "CommandLineText.h"
#include "CrashRecord.h"
#include "DecodedArguments.h"
#include "IMainWindow.h"
#include "InformationRequest.h"
#include "InstallationIdentity.h"
#include "KeptOffWindow.h"
#include "LaunchBanner.h"
#include "LaunchPlatform.h"
#include "LaunchReports.h"
#include "OApplication.h"
#include "PluginCallScope.h"
#include "PluginIds.h"
#include "PluginInterface.h"
#include "PluginManager.h"
#include "ProcessSetup.h"
#include "SingleInstance.h"
#include "StartupNotification.h"
#include "StyleSheet.h"
#include "TerminationSignals.h"
#include "WindowActivation.h"

#include "olauncher/AppConfig.h"
#include "olauncher/CreateProcessHelper.h"
#include "olauncher/Language.h"
#include "olauncher/Log.h"
#include "olauncher/OAgent.h"
#include "olauncher/OError.h"
#include "olauncher/OEvent.h"
#include "olauncher/OLauncher.h"
#include "olauncher/PluginAccess.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxyFactory>
#include <QTextCodec>
#include <QThreadPool>
#include <QtDebug>

#include <initializer_list>

namespace {

// An event loop ending with this code asks for a fresh launcher process.
constexpr int RestartExitCode = 773;

// Bounds the pool the runtime and the plugins share.
constexpr int MaxPoolThreads = 100;

// What the first launch's start-up steps work on.
struct PrimaryLaunch
{
    OApplication &app;
    PluginManager *pluginManager;
    SingleInstance &instance;
    QStringList arguments;
    // Set by a step that wants a fresh launcher process rather than the
    // event loop.
    bool restartRequested = false;
};

void loadPlugins(PrimaryLaunch &launch)
{
    launch.pluginManager->loadAndConnectPlugins();
    launch.app.setMainWindow(
        pluginInterface<IMainWindow>(launch.pluginManager, PluginIds::mainWindow));
}

// Safe start kept the window off: the player may try it again at once.
void offerToTryTheWindowAgain(PrimaryLaunch &launch)
{
    launch.restartRequested = playerTriesTheWindowAgain(launch.pluginManager);
}

// The main window is reached through the runtime's accessor here, as the
// plugin contract has the host do; without a main window plugin it hands
// out a stand-in.
void prepareTheWindow(PrimaryLaunch &)
{
    const PluginCallScope call(PluginIds::mainWindow, PluginCall::PrepareStartup);
    Plugin::MainWindowPlugin()->prepareStartup(true);
}

void initAndStartPlugins(PrimaryLaunch &launch)
{
    launch.pluginManager->initAndStartPlugins();
}

// Later launches' command lines are taken from here on; this launch's own
// go to the same handler first.
void serveCommandLines(PrimaryLaunch &launch)
{
    launch.instance.serveCommandLines();
    launch.instance.handleOwnArguments(launch.arguments);
}

void tellTheWindowTheHostIsReady(PrimaryLaunch &)
{
    const PluginCallScope call(PluginIds::mainWindow, PluginCall::OnHostReady);
    Plugin::MainWindowPlugin()->onHostReady();
}

void reportTheLaunch(PrimaryLaunch &launch)
{
    reportLaunch(launch.pluginManager, launch.arguments);
}

using StartUpStep = void (*)(PrimaryLaunch &);

// Runs the steps in order. A termination signal lets the step under way
// finish and skips the rest, and so does a restart request; true when every
// step ran (a signal during the last one then ends the event loop at once).
bool startUp(PrimaryLaunch &launch, std::initializer_list<StartUpStep> steps)
{
    bool everyStepRan = true;
    for (const StartUpStep step : steps) {
        if (terminationRequested() || launch.restartRequested) {
            everyStepRan = false;
            break;
        }
        step(launch);
    }
    endStartupWatch();
    return everyStepRan;
}

} // namespace

int main(int argc, char *argv[])
{
    // Answered before anything else exists: no display, lock or log needed.
    if (isInformationRequest(argc, argv))
        return answerInformationRequest(argv);
    // Before anything can crash: a crash leaves its cause.
    CrashRecord::install();

    // Process set-up. The starting environment is kept before anything below
    // changes it (only the mark of a fresh start is ours to drop first).
    const bool freshStart = SingleInstance::takeFreshStartMark();
    CreateProcessHelper::setStartingEnv(startingEnvironment());
    // A look at the instance lock ahead of the lock step, which alone decides:
    // a launch that will only hand its command line over needs no display
    // and no graphics stack.
    LaunchPlatformChoice platformChoice = chooseLaunchPlatform(!freshStart);
    const LaunchPlatform platform = platformChoice.kind;
    if (platform == LaunchPlatform::NoDisplay)
        return refuseToStartWithoutDisplay(platformChoice.displayProblem);
    // The toolkit attributes must precede the application object.
    prepareGuiToolkit(platform == LaunchPlatform::Desktop);
    // What the desktop handed this launch for its window and its busy
    // cursor, read before this process's platform is set.
    const QByteArray startupId = desktopStartupId();
    const bool startupOverX11 = startupNotifiedOverX11();
    const QByteArray activationToken = takeActivationToken();
    PlatformForThisProcess platformForThisProcess(std::move(platformChoice));
    OApplication app(argc, argv);
    platformForThisProcess.applicationConnected();
    // The log tells the GUI thread's lines by this id.
    Log::registerMainThreadID(currentThreadIdForLog());
    Log::instance()->start();
    OEvent::init();
    // Local 8-bit text (file names, messages) is UTF-8 on every system.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    // Relative paths, the plugin folder among them, resolve against it.
    QDir::setCurrent(QCoreApplication::applicationDirPath());

    // Services. The identity is synced before the language set-up and the lock,
    // so every launch, a second one included, keeps the registry consistent.
    syncInstallationIdentity();
    Language::instance()->init();
    OError::initErrorMsg();
    QThreadPool::globalInstance()->setMaxThreadCount(MaxPoolThreads);
    // Remote debugging of the web pages only when a port is configured.
    applyRemoteDebuggingPort(OLauncher::instance()->getAppConfigValue(AppConfig::DebuggingPort));
    // A bare name: the web engine looks for its helper next to the launcher.
    qputenv("QTWEBENGINEPROCESS_PATH", "OrvaneWeb.exe");
    qInfo() << "[QTWEBENGINEPROCESS_PATH]:" << qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    // Some networks need the system's proxy, some break with it: a setting.
    QNetworkProxyFactory::setUseSystemConfiguration(
        OLauncher::instance()->getAppConfigValue(AppConfig::UseSystemProxy).toBool());

    // Command line, for the log, program included. Links may carry sign-in
    // tokens: the log masks them, while the command-line handler later gets
    // every argument as it is.
    const QString commandLine = commandLineText(argc, argv);
    qInfo() << "[app run cmd]: " << commandLine;
    qInfo() << "[BOOT]:[main]" << commandLine;

    // Instance lock.
    SingleInstance instance;
    const LaunchRole role = instance.takeLock(platform == LaunchPlatform::HandOverOnly);

    int exitCode = 0;
    if (role == LaunchRole::LockUnusable) {
        exitCode = instance.refuseUnusableLock();
        logLaunchEnd(exitCode, false);
    } else if (role == LaunchRole::Second) {
        logLaunchBanner(LaunchRole::Second);
        // Another launcher runs: hand it this command line and leave. Should
        // it go away meanwhile, the lock comes free and a new one takes over.
        // Unless a new launcher takes over, no window of this launch will
        // end the desktop's busy cursor; on Wayland the running launcher's
        // window does, with the token.
        const auto endBusyCursor = [&] {
            if (startupOverX11)
                completeStartupNotification(startupId);
        };
        exitCode = instance.handOver(decodedArguments(argc, argv), activationToken, endBusyCursor);
        logLaunchEnd(exitCode, false);
    } else if (role == LaunchRole::StartingAfresh) {
        logLaunchBanner(LaunchRole::StartingAfresh);
        // The launcher this launch saw has gone: a new one, on the user's own
        // platform, takes the arguments and must not look again.
        exitCode = instance.releaseToNewLauncher(decodedArguments(argc, argv));
        logLaunchEnd(exitCode, false);
    } else {
        logLaunchBanner(LaunchRole::Primary);
        // From here a termination signal asks for an orderly end.
        watchTerminationSignals();
        OAgent::startAgent();
        OLauncher::instance()->doClearWebCache();
        QFile styleSheetFile(QStringLiteral(":/qss/styles.qss"));
        applyStyleSheet(app, styleSheetFile);

        PluginManager *pluginManager = new PluginManager(&app);
        pluginManager->stopStartingWhen(terminationRequested);
        // A window raised for a forwarded link comes forward with its token.
        WindowActivation *windowActivation = new WindowActivation(&app);
        instance.onForwardedCommandLine(
            [windowActivation](const QByteArray &token) { windowActivation->expectRaise(token); });
        // This launch's own token, when the desktop gave one, for the window's first show.
        if (!activationToken.isEmpty())
            windowActivation->expectRaise(activationToken);
        PrimaryLaunch launch{app, pluginManager, instance, decodedArguments(argc, argv)};
        const bool started = startUp(launch, {
                                                 loadPlugins,
                                                 offerToTryTheWindowAgain,
                                                 prepareTheWindow,
                                                 initAndStartPlugins,
                                                 serveCommandLines,
                                                 tellTheWindowTheHostIsReady,
                                                 reportTheLaunch,
                                             });

        if (started) {
            quitOnTerminationSignals(app);
            exitCode = QApplication::exec();
            reportClose(pluginManager);
        } else if (launch.restartRequested && !terminationRequested()) {
            exitCode = RestartExitCode;
        } else {
            qInfo() << "[SIGNAL] start-up ended early on a termination signal";
        }
        pluginManager->unloadPlugins();
        instance.stopServing();
        logLaunchEnd(exitCode, exitCode == RestartExitCode);
        Log::stop();
        // This executable again, without arguments, once it serves.
        if (exitCode == RestartExitCode)
            exitCode = instance.releaseToNewLauncher(QStringList());
    }
    return exitCode;
}
