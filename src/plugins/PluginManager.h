#pragma once

#include "IPluginManager.h"
#include "PluginCallJournal.h"
#include "PluginCalls.h"
#include "PluginEntry.h"
#include "SafeStart.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class QPluginLoader;

// Finds, loads, sequences and finally frees the launcher's feature plugins.
class PluginManager : public QObject, public IPluginManager
{
    Q_OBJECT
    Q_INTERFACES(IPluginManager)
public:
    explicit PluginManager(QObject *parent);
    ~PluginManager() override;

    // Checked between plugin calls while starting: once it holds, the call
    // under way returns and the rest of the start-up is skipped.
    void stopStartingWhen(std::function<bool()> requested);

    void loadAndConnectPlugins();
    bool loadPlugins();
    bool initPlugins();
    bool startPlugins();
    bool initAndStartPlugins();
    void unloadPlugins();
    void unloadPlugin(const QUuid &id);

    QObject *object() override;
    QString managerText() override;
    IPlugin *getPlugin(const QUuid &id) override;
    PluginInfo *getPluginInfo(const QUuid &id) override;

private:
    // Empty when the plugin went into the table, else why it did not.
    QString registerPlugin(QPluginLoader *loader);
    // Kept for the plugins (About lists them): see IPluginManager.h.
    void noteTurnedDown(const QString &file, const QString &reason);
    QString loaderFileNameOf(IPlugin *plugin) const;
    // Makes one call into a plugin of the table, noted for safe start.
    void callPlugin(IPlugin *plugin, PluginCall call, const std::function<void()> &body);
    bool stopping() const;
    // Takes the entry out of service: out of the table, no longer handed out
    // by the runtime's accessors, kept to be freed at the end. Returns the
    // position after it.
    QHash<QString, PluginEntry>::iterator retire(QHash<QString, PluginEntry>::iterator entry);

    QHash<QString, PluginEntry> plugins;
    QList<PluginEntry> retiredPlugins;
    QVector<QString> allowedPluginIds;
    // The plugins that accepted setup: only they are shut down.
    QSet<QString> setUpPlugins;
    // Time spent loading, initialising and starting, for the debug profile.
    qint64 bootMs = 0;
    PluginCallJournal &callJournal = PluginCallJournal::ofProcess();
    SafeStart &safeStart = SafeStart::instance();
    std::function<bool()> stopRequested;
};
