#include "RegistryStore.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include <memory>

// The registry does its own locking between processes; a batch keeps one
// QSettings open and syncs it once at its end.
namespace RegistryStore {

namespace {

struct Batch
{
    int depth = 0;
    std::unique_ptr<QSettings> store;
};

QMutex &batchMutex()
{
    static QMutex mutex;
    return mutex;
}

Batch &batch()
{
    static Batch state;
    return state;
}

std::unique_ptr<QSettings> openStore()
{
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Orvane"),
                                       QSettings::NativeFormat);
}

} // namespace

QVariant value(const QString &key)
{
    QMutexLocker locker(&batchMutex());
    if (batch().store)
        return batch().store->value(key, QString());
    return openStore()->value(key, QString());
}

bool setValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&batchMutex());
    QSettings *store = batch().store.get();
    std::unique_ptr<QSettings> own;
    if (!store) {
        own = openStore();
        store = own.get();
    }
    if (store->contains(key) && store->value(key) == value)
        return true;
    store->setValue(key, value);
    if (own)
        own->sync();
    return store->status() == QSettings::NoError;
}

void beginBatch()
{
    QMutexLocker locker(&batchMutex());
    if (batch().depth++ == 0)
        batch().store = openStore();
}

bool endBatch()
{
    QMutexLocker locker(&batchMutex());
    Batch &state = batch();
    if (state.depth == 0 || --state.depth > 0)
        return true;
    const std::unique_ptr<QSettings> store = std::move(state.store);
    store->sync();
    return store->status() == QSettings::NoError;
}

} // namespace RegistryStore
