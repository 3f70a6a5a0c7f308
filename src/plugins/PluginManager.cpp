#include "PluginManager.h"

#include "IPlugin.h"
#include "PluginCallScope.h"
#include "PluginDiagnostics.h"
#include "PluginIds.h"
#include "PluginInfo.h"
#include "PluginLogging.h"
#include "olauncher/AppConfig.h"
#include "olauncher/OLauncher.h"
#include "olauncher/PluginAccess.h"
#include "olauncher/RuntimePaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QLibrary>
#include <QMultiMap>
#include <QPluginLoader>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

namespace {

const QString pluginFolder = QStringLiteral("./xplugins");

} // namespace

PluginManager::PluginManager(QObject *parent)
    : QObject(parent)
{
    allowedPluginIds.reserve(int(PluginIds::allowed.size()));
    for (const PluginIds::AllowedId &allowed : PluginIds::allowed)
        allowedPluginIds.append(allowed.id);
}

// Loaders still parented here go with the QObject part; the host has
// already shut the plugins down and freed their records by then.
PluginManager::~PluginManager() = default;

void PluginManager::stopStartingWhen(std::function<bool()> requested)
{
    stopRequested = std::move(requested);
}

bool PluginManager::stopping() const
{
    return stopRequested && stopRequested();
}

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
    safeStart.open(RuntimePaths::dataDirectory(), OLConfig(AppConfig::InstanceLockName).toString());

    // NoSort falls back to QDir's default sort, so the libraries come in
    // name order, ignoring case, whatever the file system's own order: of
    // two libraries with one identifier, the one whose name sorts first wins.
    const QStringList names = dir.entryList(QDir::Files, QDir::NoSort);
    for (const QString &name : names) {
        if (stopping())
            break;
        if (!QLibrary::isLibrary(name))
            continue;
        QElapsedTimer clock;
        clock.start();
        const QString listed = dir.absoluteFilePath(name);
        auto *loader = new QPluginLoader(listed, this);
        qInfo() << "[BOOT][P-Load S]" << loader->fileName();
        const QString file = loader->fileName();
        // A library that ended an earlier launch is not even opened.
        QString rejection = safeStart.reasonToSkip(file);
        if (rejection.isEmpty()) {
            const PluginCallScope call(file, QString(), PluginCall::Load);
            if (loader->load()) {
                qInfo() << "[BOOT][P-Load F]" << loader->fileName();
                // Any address in the library tells its code in a crash.
                safeStart.libraryLoaded(
                    file, reinterpret_cast<const void *>(
                              QLibrary(file).resolve("qt_plugin_instance")));
                rejection = registerPlugin(loader);
            } else {
                rejection = PluginDiagnostics::loadFailure(*loader);
            }
        }
        if (rejection.isEmpty()) {
            qCDebug(lcPlugins).noquote() << "loaded" << file << "in" << clock.elapsed() << "ms";
        } else {
            qInfo() << "[BOOT][P-Load F] Failed loading:" << loader->fileName();
            qCWarning(lcPlugins).noquote()
                << QStringLiteral("turned down \"%1\": %2").arg(listed, rejection);
            noteTurnedDown(listed, rejection);
            // Only the loader object goes, and with it a plugin object it
            // parents; the library itself stays loaded.
            const PluginCallScope call(loader->isLoaded() ? file : QString(), QString(),
                                       PluginCall::Unload);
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
    // The identifier the library was built for, as its metadata states it,
    // before any of its code runs: a library built for another interface
    // is turned down even when its object happens to answer ours.
    const QString declared = loader->metaData().value(QStringLiteral("IID")).toString();
    if (declared != QLatin1String(IPlugin_iid))
        return PluginDiagnostics::otherInterfaceId(declared);

    QObject *root = loader->instance();
    if (!root)
        return QStringLiteral("its plugin instance could not be made: ") + loader->errorString();
    auto *plugin = static_cast<IPlugin *>(root->qt_metacast(IPlugin_iid));
    if (!plugin)
        return PluginDiagnostics::notAnIPlugin(*loader, root);

    // A plugin without an object could not be owned, looked up or cast to
    // its other interfaces; it is a broken library, not a plugin.
    QObject *object = plugin->object();
    if (!object)
        return QStringLiteral("its IPlugin::object() returned null");

    // A library listed twice (a symbolic or hard link) is loaded once, and
    // both loaders hand out the one plugin object. It stays with the loader
    // that has it, or deleting this one would destroy a registered plugin.
    const auto *owner = qobject_cast<QPluginLoader *>(object->parent());
    if (owner && owner != loader)
        return QStringLiteral("it is the library \"%1\" again, under another name (a link)")
            .arg(owner->fileName());

    // From here on the plugin object dies with its loader, so a rejected
    // plugin does not outlive its rejection.
    object->setParent(loader);

    const QString id = plugin->id().toString();
    if (!allowedPluginIds.contains(id))
        return QStringLiteral("its identifier %1 is not one of the fourteen allowed ones").arg(id);
    const auto registered = plugins.constFind(id);
    if (registered != plugins.constEnd())
        return QStringLiteral("its identifier %1 is already taken by \"%2\"")
            .arg(id, registered->loader->fileName());

    auto *info = new PluginInfo;
    {
        const PluginCallScope call(loader->fileName(), id, PluginCall::FillInfo);
        plugin->fillInfo(info);
    }
    plugins.insert(id, PluginEntry{plugin, info, loader});
    callJournal.setLibraryOf(id, loader->fileName());

    qCInfo(lcPlugins).noquote() << QStringLiteral("registered plugin %1 from \"%2\": %3")
                                       .arg(id, loader->fileName(),
                                            PluginDiagnostics::metadataSummary(*loader));
    const QString mismatch = PluginDiagnostics::sdkVersionMismatch(*loader);
    if (!mismatch.isEmpty())
        qCWarning(lcPlugins).noquote()
            << QStringLiteral("plugin %1 in \"%2\" was %3").arg(id, loader->fileName(), mismatch);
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
        if (stopping()) {
            // Never set up, so never shut down: only freed.
            it = retire(it);
            continue;
        }
        int order = 500;
        bool accepted = false;
        {
            const PluginCallScope call(it->loader->fileName(), it.key(), PluginCall::Setup);
            accepted = it->plugin->setup(this, &order);
        }
        if (accepted) {
            setUpPlugins.insert(it.key());
            initOrder.insert(order, it->plugin);
            ++it;
        } else {
            qCDebug(lcPlugins).noquote() << "declined in setup:" << it->loader->fileName();
            it = retire(it);
        }
    }

    for (IPlugin *plugin : qAsConst(initOrder)) {
        if (stopping())
            return false;
        QElapsedTimer clock;
        clock.start();
        qInfo() << "[BOOT][P-Init S]" << loaderFileNameOf(plugin);
        callPlugin(plugin, PluginCall::Init, [plugin] { plugin->init(); });
        qInfo() << "[BOOT][P-Init F]" << loaderFileNameOf(plugin);
        qCDebug(lcPlugins).noquote()
            << "init of" << loaderFileNameOf(plugin) << "took" << clock.elapsed() << "ms";
    }
    for (IPlugin *plugin : qAsConst(initOrder)) {
        if (stopping())
            return false;
        callPlugin(plugin, PluginCall::AfterInit, [plugin] { plugin->afterInit(); });
    }

    bootMs += total.elapsed();
    qCDebug(lcPlugins).noquote() << "setup, init and afterInit took" << total.elapsed() << "ms";
    return true;
}

void PluginManager::noteTurnedDown(const QString &file, const QString &reason)
{
    QVariantList turnedDown = property(IPluginManager_turnedDownProperty).toList();
    turnedDown.append(
        QVariantMap{{QStringLiteral("file"), file}, {QStringLiteral("reason"), reason}});
    setProperty(IPluginManager_turnedDownProperty, turnedDown);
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

void PluginManager::callPlugin(IPlugin *plugin, PluginCall call, const std::function<void()> &body)
{
    // Found by the plugin itself, not its id(), which a plugin may change.
    QString library;
    QString id;
    for (auto it = plugins.constBegin(); it != plugins.constEnd(); ++it) {
        if (it->plugin == plugin) {
            library = it->loader->fileName();
            id = it.key();
            break;
        }
    }
    const PluginCallScope scope(library, id, call);
    body();
}

bool PluginManager::startPlugins()
{
    QElapsedTimer total;
    total.start();
    bool allStarted = true;
    for (auto it = plugins.constBegin(); it != plugins.constEnd(); ++it) {
        if (stopping())
            return false;
        QElapsedTimer clock;
        clock.start();
        qInfo() << "[BOOT][P-Boot S]" << it->loader->fileName();
        // Every plugin is started, also after one has failed.
        bool started = false;
        {
            const PluginCallScope call(it->loader->fileName(), it.key(), PluginCall::Start);
            started = it->plugin->start();
        }
        allStarted = started && allStarted;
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
    return !stopping() && startPlugins();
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
        if (entry.loader) {
            // Deleting the loader runs the plugin object's destructor.
            const PluginCallScope call(entry.loader->fileName(), QString(), PluginCall::Unload);
            delete entry.loader;
        }
    }
    retiredPlugins.clear();
    // The last call into a plugin is over: this launch leaves no note.
    safeStart.close();
}

void PluginManager::unloadPlugin(const QUuid &id)
{
    const auto it = plugins.find(id.toString());
    if (it == plugins.end())
        return;
    // Out of service first: during its own shutdown a plugin is no longer
    // found by the others.
    const PluginEntry entry = it.value();
    retire(it);
    // A plugin that was never set up (start-up ended before its turn) has
    // nothing to shut down; it is only freed.
    if (setUpPlugins.remove(id.toString())) {
        const PluginCallScope call(entry.loader->fileName(), id.toString(), PluginCall::Shutdown);
        entry.plugin->shutdown();
    }
}

QHash<QString, PluginEntry>::iterator
PluginManager::retire(QHash<QString, PluginEntry>::iterator entry)
{
    Plugin::DisconnectPlugin(entry->plugin);
    retiredPlugins.append(entry.value());
    return plugins.erase(entry);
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
