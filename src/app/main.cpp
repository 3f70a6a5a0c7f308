// The launcher host's whole life, in one fixed order on the GUI thread: the
// order fixes what is already set up when each runtime service, each plugin
// operation and the event loop run.

#include "CommandHandOver.h"
#include "CommandLineText.h"
#include "DecodedArguments.h"
#include "IMainWindow.h"
#include "InstallationIdentity.h"
#include "LaunchBanner.h"
#include "LaunchReports.h"
#include "OApplication.h"
#include "OClient.h"
#include "OServer.h"
#include "PluginIds.h"
#include "PluginInterface.h"
#include "PluginManager.h"
#include "ProcessSetup.h"
#include "StyleSheet.h"
#include "TerminationSignals.h"
#include "platform/InstanceMutex.h"

#include "olauncher/AppConfig.h"
#include "olauncher/CreateProcessHelper.h"
#include "olauncher/CredentialMask.h"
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
#include <QProcess>
#include <QTextCodec>
#include <QThreadPool>
#include <QtDebug>

namespace {

// An event loop ending with this code asks for a fresh launcher process.
constexpr int RestartExitCode = 773;

// Bounds the pool the runtime and the plugins share.
constexpr int MaxPoolThreads = 100;

QString commandServerName()
{
    return OLConfig(AppConfig::CommandServerName).toString();
}

// Starts this executable again, detached and without arguments; the new
// process inherits the current folder and the environment set up here.
void restartLauncher(HANDLE instanceLock)
{
    // The new process must find the lock free.
    CloseHandle(instanceLock);
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList());
}

} // namespace

int main(int argc, char *argv[])
{
    // Process set-up. The starting environment is kept before anything below
    // changes it; the toolkit attributes must precede the application object.
    CreateProcessHelper::setStartingEnv(startingEnvironment());
    prepareGuiToolkit();
    OApplication app(argc, argv);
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
    // tokens: the log gets them masked, while the command-line handler later
    // gets every argument as it is.
    const QString commandLine = commandLineText(argc, argv);
    qInfo() << "[app run cmd]: " << maskCredentials(commandLine);
    qInfo() << "[BOOT]:[main]" << maskCredentials(commandLine);

    // Instance lock.
    const QString lockName =
        OLauncher::instance()->getAppConfigValue(AppConfig::InstanceLockName).toString();
    const HANDLE instanceLock = CreateMutexW(nullptr, true, lockName.toStdWString().c_str());

    int exitCode = 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        logLaunchBanner(LaunchRole::Second);
        // Another launcher runs: hand it this command line and leave. Should
        // it go away meanwhile, the lock comes free and a new one takes over.
        InstanceLockWatch lockWatch(lockName);
        OClient client(nullptr);
        client.connectTo(commandServerName());
        const QStringList arguments = decodedArguments(argc, argv);
        client.sendAll(arguments);
        exitCode = handOverUndelivered(client.undelivered(), lockWatch, commandServerName());
        logLaunchEnd(exitCode, false);
    } else {
        logLaunchBanner(LaunchRole::Primary);
        OAgent::startAgent();
        OLauncher::instance()->doClearWebCache();
        QFile styleSheetFile(QStringLiteral(":/qss/styles.qss"));
        applyStyleSheet(app, styleSheetFile);

        PluginManager *pluginManager = new PluginManager(&app);
        pluginManager->loadAndConnectPlugins();
        app.setMainWindow(pluginInterface<IMainWindow>(pluginManager, PluginIds::mainWindow));
        // Without a main window plugin the runtime hands out a stand-in.
        Plugin::MainWindowPlugin()->prepareStartup(true);
        pluginManager->initAndStartPlugins();

        OServer *commandServer = new OServer(nullptr);
        commandServer->listen(commandServerName());
        const QStringList arguments = decodedArguments(argc, argv);
        commandServer->dispatchAll(arguments);
        Plugin::MainWindowPlugin()->onHostReady();
        reportLaunch(pluginManager, arguments);

        quitOnTerminationSignals(app);
        exitCode = QApplication::exec();

        reportClose(pluginManager);
        pluginManager->unloadPlugins();
        commandServer->deleteLater();
        logLaunchEnd(exitCode, exitCode == RestartExitCode);
        Log::stop();
        if (exitCode == RestartExitCode) {
            restartLauncher(instanceLock);
            exitCode = 0;
        }
    }
    return exitCode;
}
