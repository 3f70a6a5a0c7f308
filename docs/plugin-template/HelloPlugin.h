#pragma once

#include "IPlugin.h"

#include <QObject>

class IPluginManager;

// A minimal launcher plugin in a free slot: it greets in the launcher's log
// when it starts, logs every command line the launcher receives, and says
// how many it saw when it shuts down.
class HelloPlugin : public QObject, public IPlugin
{
    Q_OBJECT
    // The host finds the plugin by this interface identifier; hello.json
    // carries the name, version and SDK version the host logs.
    Q_PLUGIN_METADATA(IID IPlugin_iid FILE "hello.json")
    Q_INTERFACES(IPlugin)

public:
    QObject *object() override;
    QUuid id() override;
    void fillInfo(PluginInfo *info) override;
    bool setup(IPluginManager *manager, int *initOrder) override;
    void init() override;
    void afterInit() override;
    bool start() override;
    void shutdown() override;

private:
    IPluginManager *m_manager = nullptr;
    int m_commandLinesSeen = 0;
};
