#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

class IPlugin;
struct PluginInfo;

// What the host offers its plugins. Plugins are built separately, so the
// operations keep this exact order and no virtual destructor is added.
class IPluginManager
{
public:
    virtual QObject *object() = 0;
    virtual QString managerText() = 0;
    virtual IPlugin *getPlugin(const QUuid &id) = 0;
    virtual PluginInfo *getPluginInfo(const QUuid &id) = 0;

protected:
    ~IPluginManager() = default;
};

#define IPluginManager_iid "OVL.IPluginManager/1.0"

// The libraries the manager turned down while loading, as a dynamic property
// of its object(): a QVariantList of QVariantMaps, each with "file" (the
// library's absolute path) and "reason" (why, in words). Read it with
//     manager->object()->property(IPluginManager_turnedDownProperty)
// A property, not a new operation, so plugins built before it still fit.
#define IPluginManager_turnedDownProperty "orvaneTurnedDown"
Q_DECLARE_INTERFACE(IPluginManager, IPluginManager_iid)
