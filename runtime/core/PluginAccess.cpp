#include "olauncher/PluginAccess.h"

#include "PluginFallbacks.h"

#include "ICommandLine.h"
#include "IMainWindow.h"
#include "PluginIds.h"
#include "PluginInterface.h"

#include <QPointer>

namespace {

struct ManagerLink
{
    IPluginManager *manager = nullptr;
    // Tells when the manager has gone with the application object.
    QPointer<QObject> managerObject;
};

ManagerLink &link()
{
    static ManagerLink managerLink;
    return managerLink;
}

template <typename Interface> Interface *connectedPlugin(const QString &pluginId)
{
    ManagerLink &managerLink = link();
    if (!managerLink.manager || !managerLink.managerObject)
        return nullptr;
    return pluginInterface<Interface>(managerLink.manager, pluginId);
}

} // namespace

namespace Plugin {

void InitConnections(IPluginManager *manager)
{
    link().manager = manager;
    link().managerObject = manager ? manager->object() : nullptr;
}

IMainWindow *MainWindowPlugin()
{
    IMainWindow *window = connectedPlugin<IMainWindow>(PluginIds::mainWindow);
    return window ? window : fallbackMainWindow();
}

} // namespace Plugin

ICommandLine *iCommandLine()
{
    ICommandLine *commandLine = connectedPlugin<ICommandLine>(PluginIds::commandLine);
    return commandLine ? commandLine : fallbackCommandLine();
}

bool commandLinePluginConnected()
{
    return connectedPlugin<ICommandLine>(PluginIds::commandLine) != nullptr;
}
