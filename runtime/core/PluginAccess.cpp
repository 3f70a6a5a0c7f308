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

// A role plugin as it was connected: the interface the accessor hands out,
// the plugin it came from (so that the manager can take it back) and its
// object (so that a plugin freed without a word is not handed out).
template <typename Interface> struct Connection
{
    Interface *handler = nullptr;
    IPlugin *plugin = nullptr;
    QPointer<QObject> object;

    void connect(IPluginManager *manager, const QString &pluginId)
    {
        *this = Connection();
        plugin = manager ? manager->getPlugin(QUuid(pluginId)) : nullptr;
        object = plugin ? plugin->object() : nullptr;
        if (object)
            handler = static_cast<Interface *>(
                object->qt_metacast(qobject_interface_iid<Interface *>()));
    }

    Interface *connected() const { return object ? handler : nullptr; }
};

// The host's two role plugins, found once when the manager connects its
// plugins. The command-line road asks for its handler at every command
// line, so it is answered here, without a second trip into the manager.
struct Connections
{
    Connection<IMainWindow> mainWindow;
    Connection<ICommandLine> commandLine;
};

Connections &connections()
{
    static Connections roles;
    return roles;
}

} // namespace

namespace Plugin {

void InitConnections(IPluginManager *manager)
{
    connections().mainWindow.connect(manager, PluginIds::mainWindow);
    connections().commandLine.connect(manager, PluginIds::commandLine);
}

void DisconnectPlugin(IPlugin *plugin)
{
    if (!plugin)
        return;
    if (connections().mainWindow.plugin == plugin)
        connections().mainWindow = {};
    if (connections().commandLine.plugin == plugin)
        connections().commandLine = {};
}

IMainWindow *MainWindowPlugin()
{
    IMainWindow *window = connections().mainWindow.connected();
    return window ? window : fallbackMainWindow();
}

} // namespace Plugin

ICommandLine *iCommandLine()
{
    ICommandLine *commandLine = connections().commandLine.connected();
    return commandLine ? commandLine : fallbackCommandLine();
}

bool commandLinePluginConnected()
{
    return connections().commandLine.connected() != nullptr;
}
