#include "PluginManager.h"

#include "IPlugin.h"
#include "PluginInfo.h"
#include "PluginLogging.h"
#include "olauncher/AppConfig.h"
#include "olauncher/OLauncher.h"
#include "olauncher/PluginAccess.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QLibrary>
#include <QMultiMap>
#include <QPluginLoader>
#include <QStringList>
#include <QUuid>

namespace {

const QString pluginFolder = QStringLiteral("./xplugins");

} // namespace

PluginManager::PluginManager(QObject *parent)
    : QObject(parent)
    , allowedPluginIds{
          QStringLiteral("{91240a5d-8a30-46b6-b9db-40412ff98cc4}"),
          QStringLiteral("{f4101670-6e1d-4e94-83a4-2a8c81b0ea90}"),
          QStringLiteral("{2f12d6d4-29a8-4839-b2a1-a93048e0572c}"),
          QStringLiteral("{d648d6aa-6bfa-42fb-a488-27c34bedd784}"),
          QStringLiteral("{e2efeb94-0957-4b81-ba2c-654253fd6434}"),
          QStringLiteral("{c16069d4-2677-4971-a0d4-cb915080ad6c}"),
          QStringLiteral("{243c31c1-2d9b-56cb-adac-def801894f8e}"),
          QStringLiteral("{92235871-54dd-40b0-a498-b813a284798e}"),
          QStringLiteral("{2aa56a0e-6afc-36ec-8308-9fc0e2a2d9e8}"),
          QStringLiteral("{7d11d166-98c7-bfd3-6e21-37594223d3e1}"),
          QStringLiteral("{7efbd8f1-de24-5ddc-83c5-24c0b1e0617e}"),
          QStringLiteral("{66fe8a25-dc02-4806-a68d-537ec7a2b626}"),
          QStringLiteral("{0f073043-6f45-43ee-afa1-9526c6fb963a}"),
          QStringLiteral("{61784e4d-cf05-4875-b0da-676495372a24}"),
      }
{}

// Loaders still parented here go with the QObject part; the host has
// already shut the plugins down and freed their records by then.
PluginManager::~PluginManager() = default;

void PluginManager::loadAndConnectPlugins()
{
    loadPlugins();
    Plugin::InitConnections(this);
}

bool PluginManager::loadPlugins()
{
    QElapsedTimer total;
    total.start();
    qInfo() << "[OEM] " << OLConfig(AppConfig::OemName).toString();

    QDir dir(QCoreApplication::applicationDirPath());
    if (!dir.cd(pluginFolder)) {
        qCDebug(lcPlugins).noquote() << "no plugin folder at" << dir.absoluteFilePath(pluginFolder);
        return false;
    }

    // Unsorted on purpose: the file system's order decides which of two
    // libraries with the same identifier wins.
    const QStringList names = dir.entryList(QDir::Files, QDir::NoSort);
    for (const QString &name : names) {
        if (!QLibrary::isLibrary(name))
            continue;
        QElapsedTimer clock;
        clock.start();
        auto *loader = new QPluginLoader(dir.absoluteFilePath(name), this);
        qInfo() << "[BOOT][P-Load S]" << loader->fileName();
        QString rejection;
        if (loader->load()) {
            qInfo() << "[BOOT][P-Load F]" << loader->fileName();
            rejection = registerPlugin(loader);
        } else {
            rejection = QStringLiteral("load failed: ") + loader->errorString();
        }
        if (rejection.isEmpty()) {
            qCDebug(lcPlugins).noquote()
                << "loaded" << loader->fileName() << "in" << clock.elapsed() << "ms";
        } else {
            qInfo() << "[BOOT][P-Load F] Failed loading:" << loader->fileName();
            qCDebug(lcPlugins).noquote() << "rejected" << loader->fileName() << "-" << rejection;
            // Only the loader object goes, and with it a plugin object it
            // parents; the library itself stays loaded.
            delete loader;
        }
    }
    bootMs += total.elapsed();
    qCDebug(lcPlugins).noquote() << "loading took" << total.elapsed() << "ms for" << plugins.size()
                                 << "plugins";
    return !plugins.isEmpty();
}

QString PluginManager::registerPlugin(QPluginLoader *loader)
{
    QObject *root = loader->instance();
    if (!root)
        return QStringLiteral("no root instance: ") + loader->errorString();
    auto *plugin = static_cast<IPlugin *>(root->qt_metacast(IPlugin_iid));
    if (!plugin)
        return QStringLiteral("not an IPlugin");

    // A plugin without an object could not be owned, looked up or cast to
    // its other interfaces; it is a broken library, not a plugin.
    QObject *object = plugin->object();
    if (!object)
        return QStringLiteral("object() is null");

    // From here on the plugin object dies with its loader, so a rejected
    // plugin does not outlive its rejection.
    object->setParent(loader);

    const QString id = plugin->id().toString();
    if (!allowedPluginIds.contains(id))
        return QStringLiteral("identifier not allowed: ") + id;
    const auto registered = plugins.constFind(id);
    if (registered != plugins.constEnd())
        return QStringLiteral("duplicate of %1 (identifier %2)")
            .arg(registered->loader->fileName(), id);

    auto *info = new PluginInfo;
    plugin->fillInfo(info);
    plugins.insert(id, PluginEntry{plugin, info, loader});
    return QString();
}

bool PluginManager::initPlugins()
{
    QElapsedTimer total;
    total.start();

    // A multi-map puts each new plugin in front of those with the same
    // init order, so among equals the later setup is initialised first.
    QMultiMap<int, IPlugin *> initOrder;
    for (auto it = plugins.begin(); it != plugins.end();) {
        int order = 500;
        if (it->plugin->setup(this, &order)) {
            initOrder.insert(order, it->plugin);
            ++it;
        } else {
            qCDebug(lcPlugins).noquote() << "declined in setup:" << it->loader->fileName();
            retiredPlugins.append(it.value());
            it = plugins.erase(it);
        }
    }

    for (IPlugin *plugin : qAsConst(initOrder)) {
        QElapsedTimer clock;
        clock.start();
        qInfo() << "[BOOT][P-Init S]" << loaderFileNameOf(plugin);
        plugin->init();
        qInfo() << "[BOOT][P-Init F]" << loaderFileNameOf(plugin);
        qCDebug(lcPlugins).noquote()
            << "init of" << loaderFileNameOf(plugin) << "took" << clock.elapsed() << "ms";
    }
    for (IPlugin *plugin : qAsConst(initOrder))
        plugin->afterInit();

    bootMs += total.elapsed();
    qCDebug(lcPlugins).noquote() << "setup, init and afterInit took" << total.elapsed() << "ms";
    return true;
}

QString PluginManager::loaderFileNameOf(IPlugin *plugin) const
{
    // A plugin whose id() changed since loading is no longer found; its
    // lines then carry an empty name rather than someone else's.
    const auto entry = plugins.constFind(plugin->id().toString());
    if (entry == plugins.constEnd() || !entry->loader)
        return QString();
    return entry->loader->fileName();
}

bool PluginManager::startPlugins()
{
    QElapsedTimer total;
    total.start();
    bool allStarted = true;
    for (auto it = plugins.constBegin(); it != plugins.constEnd(); ++it) {
        QElapsedTimer clock;
        clock.start();
        qInfo() << "[BOOT][P-Boot S]" << it->loader->fileName();
        // Every plugin is started, also after one has failed.
        allStarted = it->plugin->start() && allStarted;
        qInfo() << "[BOOT][P-Boot F]" << it->loader->fileName();
        qCDebug(lcPlugins).noquote()
            << "start of" << it->loader->fileName() << "took" << clock.elapsed() << "ms";
    }
    bootMs += total.elapsed();
    qCDebug(lcPlugins).noquote() << "starting took" << total.elapsed() << "ms;"
                                 << "load, init and start took" << bootMs << "ms in total";
    return allStarted;
}

bool PluginManager::initAndStartPlugins()
{
    initPlugins();
    return startPlugins();
}

void PluginManager::unloadPlugins()
{
    // Every plugin is shut down before anything is freed, so no shutdown
    // meets a plugin object that is already gone.
    const QStringList ids = plugins.keys();
    for (const QString &id : ids)
        unloadPlugin(QUuid(id));

    for (const PluginEntry &entry : qAsConst(retiredPlugins)) {
        delete entry.info;
        delete entry.loader;
    }
    retiredPlugins.clear();
}

void PluginManager::unloadPlugin(const QUuid &id)
{
    const auto it = plugins.find(id.toString());
    if (it == plugins.end())
        return;
    // Out of the table first: during its own shutdown a plugin is no longer
    // found by the others.
    const PluginEntry entry = it.value();
    plugins.erase(it);
    entry.plugin->shutdown();
    retiredPlugins.append(entry);
}

QObject *PluginManager::object()
{
    return this;
}

QString PluginManager::managerText()
{
    return QStringLiteral("");
}

IPlugin *PluginManager::getPlugin(const QUuid &id)
{
    return plugins.value(id.toString()).plugin;
}

PluginInfo *PluginManager::getPluginInfo(const QUuid &id)
{
    return plugins.value(id.toString()).info;
}
