#include "HelloPlugin.h"

#include "CommandLineTopic.h"
#include "IPluginManager.h"
#include "PluginIds.h"
#include "PluginInfo.h"
#include "olauncher/OEvent.h"

#include <QDebug>
#include <QVariantMap>

QObject *HelloPlugin::object()
{
    return this;
}

QUuid HelloPlugin::id()
{
    // One of the eleven free slots; no other installed plugin may use it.
    return QUuid(PluginIds::freeSlot11);
}

void HelloPlugin::fillInfo(PluginInfo *info)
{
    info->name = QStringLiteral("Hello");
    info->version = QStringLiteral("1.0.0");
    info->vendor = QStringLiteral("Plugin template");
    info->description = QStringLiteral("Greets in the log and counts command lines.");
}

bool HelloPlugin::setup(IPluginManager *manager, int *initOrder)
{
    // Keep the manager to find other plugins later; initialise after the
    // plugins that keep the default order of 500.
    m_manager = manager;
    *initOrder = 900;
    return true;
}

void HelloPlugin::init()
{
    // The command-line plugin publishes each command line it handles.
    // Handlers run on the GUI thread; the subscription ends with this object.
    OEvent::instance()->subscribe(CommandLineTopic::received, this, [this](const QVariant &value) {
        ++m_commandLinesSeen;
        qInfo() << "[HELLO] command line:"
                << value.toMap().value(CommandLineTopic::displayText).toString();
    });
}

void HelloPlugin::afterInit() {}

bool HelloPlugin::start()
{
    const bool hasMainWindow = m_manager->getPlugin(QUuid(PluginIds::mainWindow)) != nullptr;
    qInfo() << "[HELLO] started, main window plugin present:" << hasMainWindow;
    return true;
}

void HelloPlugin::shutdown()
{
    qInfo() << "[HELLO] shut down after" << m_commandLinesSeen << "command lines";
}
