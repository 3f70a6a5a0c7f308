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
Q_DECLARE_INTERFACE(IPluginManager, IPluginManager_iid)
