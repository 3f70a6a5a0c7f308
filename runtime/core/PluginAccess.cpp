#include "olauncher/PluginAccess.h"

#include "PluginFallbacks.h"

#include "ICommandLine.h"
#include "IMainWindow.h"
#include "IPlugin.h"
#include "IPluginManager.h"
#include "PluginIds.h"

#include <QPointer>
#include <QUuid>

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

template <typename Interface> Interface *pluginInterface(const QString &pluginId)
{
    ManagerLink &managerLink = link();
    if (!managerLink.manager || !managerLink.managerObject)
        return nullptr;
    IPlugin *plugin = managerLink.manager->getPlugin(QUuid(pluginId));
    QObject *object = plugin ? plugin->object() : nullptr;
    return qobject_cast<Interface *>(object);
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
    IMainWindow *window = pluginInterface<IMainWindow>(PluginIds::mainWindow);
    return window ? window : fallbackMainWindow();
}

} // namespace Plugin

ICommandLine *iCommandLine()
{
    ICommandLine *commandLine = pluginInterface<ICommandLine>(PluginIds::commandLine);
    return commandLine ? commandLine : fallbackCommandLine();
}
