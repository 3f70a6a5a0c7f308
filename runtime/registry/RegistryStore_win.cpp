#include "RegistryStore.h"

#include "StoreBatchLock.h"

#include "olauncher/PrivateFile.h"
#include "olauncher/RuntimePaths.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QtDebug>

#include <memory>

// The registry writes each value whole and by itself; a batch (read, decide,
// write) is kept from interleaving with another launch's by the store's
// batch lock, and keeps one QSettings open, synced once at its end. As with
// the file store elsewhere, a batch that could not have the lock still
// reads, but writes nothing.
namespace RegistryStore {

namespace {

// Well under a second: a launch never waits long for another one.
constexpr unsigned long LockTimeoutMs = 400;

struct Batch
{
    int depth = 0;
    void *lock = nullptr; // null: changes are not written
    bool changed = false;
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

void *takeLock()
{
    const QString folder = RuntimePaths::configDirectory();
    if (folder.isEmpty()) {
        qWarning() << "[REGISTRY] no folder for the store's lock; its values are not written";
        return nullptr;
    }
    const QString path = QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral(
        "registry.lock")));
    // The gate every path passes; the lock's own look also refuses a link.
    if (!PrivateFile::clearWay(path)) {
        qWarning() << "[REGISTRY] cannot open the store's lock, not a file:" << path;
        return nullptr;
    }
    const StoreBatchLock::Attempt attempt =
        StoreBatchLock::acquire(reinterpret_cast<const wchar_t *>(path.utf16()), LockTimeoutMs);
    if (attempt.outcome == StoreBatchLock::Outcome::Busy)
        qWarning() << "[REGISTRY] the store stayed locked by a running launch for"
                   << LockTimeoutMs << "ms; its values are not written:" << path;
    else if (attempt.outcome == StoreBatchLock::Outcome::Unopenable)
        qWarning() << "[REGISTRY] cannot open the store's lock:" << path
                   << qt_error_string(int(attempt.error));
    return attempt.handle;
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
    beginBatch();
    bool written = false;
    {
        QMutexLocker locker(&batchMutex());
        Batch &state = batch();
        QSettings &store = *state.store;
        if (store.contains(key) && store.value(key) == value) {
            written = true;
        } else if (state.lock) {
            store.setValue(key, value);
            state.changed = true;
            written = true;
        }
    }
    return endBatch() && written;
}

void beginBatch()
{
    QMutexLocker locker(&batchMutex());
    Batch &state = batch();
    if (state.depth++ > 0)
        return;
    state.lock = takeLock();
    state.changed = false;
    state.store = openStore();
}

bool endBatch()
{
    QMutexLocker locker(&batchMutex());
    Batch &state = batch();
    if (state.depth == 0 || --state.depth > 0)
        return true;
    const std::unique_ptr<QSettings> store = std::move(state.store);
    bool ok = true;
    if (state.changed) {
        store->sync();
        ok = store->status() == QSettings::NoError;
    }
    StoreBatchLock::release(state.lock);
    state.lock = nullptr;
    return ok;
}

} // namespace RegistryStore
