#pragma once

#include <QObject>
#include <QUuid>

class IPluginManager;
struct PluginInfo;

// The interface every library in xplugins/ offers. The host calls, in this
// order: fillInfo, setup, init, afterInit, start, and at exit shutdown.
// The slot order is ABI and must not change.
class IPlugin
{
public:
    virtual QObject *object() = 0;
    virtual QUuid id() = 0;
    virtual void fillInfo(PluginInfo *info) = 0;
    // *initOrder arrives as 500; lower values are initialised first.
    // Returning false takes the plugin out of service for good.
    virtual bool setup(IPluginManager *manager, int *initOrder) = 0;
    virtual void init() = 0;
    virtual void afterInit() = 0;
    virtual bool start() = 0;
    virtual void shutdown() = 0;

protected:
    ~IPlugin() = default;
};

#define IPlugin_iid "OVL.IPlugin/1.0"
Q_DECLARE_INTERFACE(IPlugin, IPlugin_iid)
