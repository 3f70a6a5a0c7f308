/*
 * Looks the main window plugin up by its id and asks its object for the interface.
 */
#include "MainWindowLookup.h"

#include "IMainWindow.h"
#include "IPlugin.h"
#include "IPluginManager.h"
#include "PluginIds.h"

IMainWindow *findMainWindow(IPluginManager *manager)
{
    IPlugin *plugin = manager->getPlugin(QUuid(PluginIds::mainWindow));
    QObject *object = plugin ? plugin->object() : nullptr;
    // qt_metacast() matches the interface's identifier string and gives null when the object does
    // not know it.
    return object ? static_cast<IMainWindow *>(object->qt_metacast(IMainWindow_iid)) : nullptr;
}
