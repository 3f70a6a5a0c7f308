#pragma once

#include "IPlugin.h"
#include "IPluginManager.h"

#include <QObject>
#include <QString>
#include <QUuid>

// Another interface of a loaded plugin: the plugin by its identifier, its
// object, then the interface by its identifier. Null when any step finds
// nothing, which callers treat as the plugin being absent.
template <class Interface>
Interface *pluginInterface(IPluginManager *manager, const QString &pluginId)
{
    IPlugin *plugin = manager->getPlugin(QUuid(pluginId));
    QObject *object = plugin ? plugin->object() : nullptr;
    if (!object)
        return nullptr;
    return static_cast<Interface *>(object->qt_metacast(qobject_interface_iid<Interface *>()));
}
