#include "RegistryStore.h"

#include "olauncher/RuntimePaths.h"

#include <QSettings>
#include <QtDebug>

#include <atomic>
#include <memory>

namespace {

std::unique_ptr<QSettings> openStore()
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Orvane"),
                                       QSettings::NativeFormat);
#else
    const QString folder = RuntimePaths::configDirectory();
    if (folder.isEmpty())
        return nullptr;
    return std::make_unique<QSettings>(folder + QStringLiteral("/registry.ini"),
                                       QSettings::IniFormat);
#endif
}

// A damaged store must not stop the launcher: say so once and carry on with
// whatever could be read. The next write rewrites the file from that.
// status() tells only after the store has been read.
void warnIfDamaged(const QSettings &store)
{
    static std::atomic<bool> warned{false};
    if (store.status() == QSettings::FormatError && !warned.exchange(true))
        qWarning() << "[REGISTRY] the store is damaged; unreadable entries are dropped:"
                   << store.fileName();
}

} // namespace

namespace RegistryStore {

QVariant value(const QString &key)
{
    const std::unique_ptr<QSettings> store = openStore();
    if (!store)
        return QString();
    const QVariant value = store->value(key, QString());
    warnIfDamaged(*store);
    return value;
}

bool setValue(const QString &key, const QVariant &value)
{
    const std::unique_ptr<QSettings> store = openStore();
    if (!store)
        return false;
    store->setValue(key, value);
    // sync() takes the store's lock file and merges with what other
    // launches wrote meanwhile.
    store->sync();
    warnIfDamaged(*store);
    // A format error seen while reading stays in status(); only access
    // errors mean the value did not land.
    if (store->status() == QSettings::AccessError) {
        qWarning() << "[REGISTRY] cannot write" << key << "to" << store->fileName();
        return false;
    }
    return true;
}

} // namespace RegistryStore
