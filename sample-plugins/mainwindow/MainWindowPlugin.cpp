/*
 * Ties the launcher's window to the host's start and stop calls and to the command lines on the
 * event bus. buildWindow() makes the window once, for whichever of prepareStartup() and
 * onHostReady() comes first, and connects it to its library page and the bus. Each message then
 * goes through onCommandLine(), which lists it in the drawer, may start a game or show a notice,
 * and ends in raiseSoon(). The plugin owns the window until shutdown() destroys it.
 */
#include "MainWindowPlugin.h"

#include "CommandLineTopic.h"
#include "LauncherWindow.h"
#include "LibraryPage.h"

#include <PluginIds.h>
#include <PluginInfo.h>
#include <olauncher/KeptOffPlugins.h>
#include <olauncher/OEvent.h>

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <QVariantMap>

MainWindowPlugin::MainWindowPlugin(QObject *parent)
    : QObject(parent)
{}

// Defaulted here and not in the header, where LauncherWindow is only declared: the unique_ptr
// needs the complete type to delete the window.
MainWindowPlugin::~MainWindowPlugin() = default;

QObject *MainWindowPlugin::object()
{
    return this;
}

QUuid MainWindowPlugin::id()
{
    return QUuid(PluginIds::mainWindow);
}

void MainWindowPlugin::fillInfo(PluginInfo *info)
{
    info->name = QStringLiteral("Main window");
    info->version = QStringLiteral("1.0.0");
    info->vendor = QStringLiteral("Orvane");
    info->description = QStringLiteral("The launcher's window: game library, links, activity");
}

bool MainWindowPlugin::setup(IPluginManager *manager, int *)
{
    // A window built before this call was given a null manager, so it gets the real one now. A
    // window built later takes the stored pointer in buildWindow().
    m_manager = manager;
    // The host builds the window (prepareStartup) before it calls setup.
    if (m_window)
        m_window->setPluginManager(m_manager);
    return true;
}

void MainWindowPlugin::init() {}

void MainWindowPlugin::afterInit() {}

bool MainWindowPlugin::start()
{
    return true;
}

void MainWindowPlugin::shutdown()
{
    m_window.reset();
}

void MainWindowPlugin::prepareStartup(bool)
{
    buildWindow();
}

void MainWindowPlugin::onQuitRequested()
{
    QCoreApplication::exit(0);
}

void MainWindowPlugin::onHostReady()
{
    // Does nothing when the window is already there; without it the lines below would use a null
    // pointer if prepareStartup() had not run.
    buildWindow();
    m_hostReady = true;
    m_window->bringToFront();
    qInfo() << "[WINDOW] shown:" << m_window->windowTitle();
}

void MainWindowPlugin::buildWindow()
{
    if (m_window)
        return;
    m_window = std::make_unique<LauncherWindow>();
    m_window->setPluginManager(m_manager);
    m_window->showKeptOffPlugins(KeptOffPlugins::atThisStart());
    connect(m_window->library(), &LibraryPage::gameStarted, m_window.get(),
            [this](const QString &name) { m_window->addActivity(tr("Started %1").arg(name)); });
    // The subscription ends with the window, so no call reaches a window
    // that shutdown has already destroyed.
    OEvent::instance()->subscribe(CommandLineTopic::received, m_window.get(),
                                  [this](const QVariant &message) { onCommandLine(message); });
}

void MainWindowPlugin::onCommandLine(const QVariant &message)
{
    const QVariantMap map = message.toMap();
    // Masked once by the command-line plugin, for windows.
    const QString text = map.value(CommandLineTopic::displayText).toString();
    const QString kind = map.value(CommandLineTopic::kind).toString();
    const QString action = map.value(CommandLineTopic::action).toString();
    // Tests the text field, not the display text, and ignores outer spaces and case. So "
    // ORVANE:x" is treated as a link below even if its kind says otherwise.
    const bool looksLikeLink = map.value(CommandLineTopic::text)
                                   .toString()
                                   .trimmed()
                                   .startsWith(QLatin1String("orvane:"), Qt::CaseInsensitive);

    // The order of the branches matters: play and library links must be picked out first, since
    // the third branch takes every remaining link as not understood.
    if (kind == QLatin1String("link") && action == QLatin1String("play")) {
        const QString target = map.value(CommandLineTopic::target).toString();
        m_window->addActivity(tr("Link %1").arg(text));
        qInfo() << "[WINDOW] listed:" << text;
        if (target.isEmpty())
            m_window->library()->showNotice(tr("The link %1 names no game.").arg(text));
        else
            m_window->library()->playNamed(target);
    } else if (kind == QLatin1String("link") && action == QLatin1String("library")) {
        m_window->addActivity(tr("Link %1").arg(text));
        qInfo() << "[WINDOW] listed:" << text;
    } else if (kind == QLatin1String("link") || looksLikeLink) {
        // Listed too: the notice goes away, the drawer keeps what came in.
        m_window->addActivity(tr("Link %1 (not understood)").arg(text));
        qInfo() << "[WINDOW] listed:" << text;
        m_window->library()->showNotice(tr("Orvane cannot open the link %1.").arg(text));
    } else {
        m_window->addActivity(text);
        qInfo() << "[WINDOW] listed:" << text;
    }
    raiseSoon();
}

// Many command lines can arrive at once; the window comes forward once.
void MainWindowPlugin::raiseSoon()
{
    // Before the host is ready a line is only listed, as onHostReady() brings the window forward
    // itself. Afterwards the flag lets one timer serve the whole batch: five lines handled before
    // it fires raise the window once.
    if (!m_hostReady || m_raisePending)
        return;
    m_raisePending = true;
    QTimer::singleShot(0, m_window.get(), [this] {
        // Cleared before the window is raised, so a line that comes in meanwhile can ask for
        // another raise.
        m_raisePending = false;
        m_window->bringToFront();
        qInfo() << "[WINDOW] raised";
    });
}
