/*
 * Keeps single values in a per-user store, through QSettings on Windows and through a locked text
 * file elsewhere, the half being chosen at compile time. One mutex guards one process-wide Batch,
 * and each public function takes it first. Outside a batch, a call opens or parses the store for
 * itself; between beginBatch() and the matching endBatch(), calls share the copy held in the
 * Batch. Batches nest by a depth count, and the outermost end syncs or writes the result.
 */
#include "RegistryStore.h"

#ifdef Q_OS_WIN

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
    // Stays null inside a batch, so the sync below is left to endBatch().
    std::unique_ptr<QSettings> own;
    if (!store) {
        own = openStore();
        store = own.get();
    }
    // contains() comes first because a missing key reads as an invalid QVariant, which would
    // compare equal to an invalid value.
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
    // With two nested begins, the first end takes depth from 2 to 1 and returns; the second
    // reaches 0 and syncs. An unmatched end does nothing.
    if (state.depth == 0 || --state.depth > 0)
        return true;
    const std::unique_ptr<QSettings> store = std::move(state.store);
    store->sync();
    return store->status() == QSettings::NoError;
}

} // namespace RegistryStore

#else

#include "RegistryFile.h"
#include "RegistryLock.h"
#include "StoreFolder.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtDebug>

#include <atomic>
#include <memory>

namespace {

// Well under a second: a launch never waits long for another one.
constexpr int LockTimeoutMs = 400;

struct Batch
{
    int depth = 0;
    std::unique_ptr<RegistryLock> lock; // null or not held: changes are not written
    RegistryFile file;
    bool changed = false;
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

// A damaged store must not stop the launcher: say so once and carry on with
// what could be read; the next write drops the unreadable lines.
RegistryFile readStore(const QString &path)
{
    bool readable = true;
    const RegistryFile file = RegistryFile::parse(StoreFolder::readFile(path, &readable));
    // exchange() is reached only for a bad store, so a good read does not use up the single
    // warning.
    static std::atomic<bool> warned{false};
    if ((file.isDamaged() || !readable) && !warned.exchange(true))
        qWarning() << "[REGISTRY] the store is damaged or unreadable; what cannot be read is"
                      " dropped:"
                   << path;
    return file;
}

QVariant orEmpty(const QVariant &value)
{
    return value.isValid() ? value : QVariant(QString());
}

} // namespace

namespace RegistryStore {

QVariant value(const QString &key)
{
    QMutexLocker locker(&batchMutex());
    if (batch().depth > 0)
        return orEmpty(batch().file.value(key));
    const QString path = StoreFolder::storePath();
    if (path.isEmpty())
        return QString();
    // Read without the lock: writers rename a complete file into place, so this sees either the
    // old text or the new.
    return orEmpty(readStore(path).value(key));
}

bool setValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&batchMutex());
    if (batch().depth > 0) {
        // The |= keeps an earlier change on record when a later call stores an equal value. True
        // here means taken into memory; endBatch() tells whether it was written.
        batch().changed |= batch().file.setValue(key, value);
        return true;
    }
    const QString path = StoreFolder::storePath();
    if (path.isEmpty())
        return false;
    // Taken before reading, since two launches changing the same old text would otherwise lose one
    // of the changes.
    RegistryLock lock(path + QStringLiteral(".lock"));
    if (!lock.acquire(LockTimeoutMs))
        return false;
    RegistryFile file = readStore(path);
    if (!file.setValue(key, value))
        return true;
    return StoreFolder::replaceFile(path, file.toText());
}

void beginBatch()
{
    QMutexLocker locker(&batchMutex());
    Batch &state = batch();
    if (state.depth++ > 0)
        return;
    state.changed = false;
    state.lock.reset();
    const QString path = StoreFolder::storePath();
    if (path.isEmpty()) {
        state.file = RegistryFile();
        return;
    }
    state.lock = std::make_unique<RegistryLock>(path + QStringLiteral(".lock"));
    // Without the lock the values are still read, just not written back.
    state.lock->acquire(LockTimeoutMs);
    state.file = readStore(path);
}

bool endBatch()
{
    QMutexLocker locker(&batchMutex());
    Batch &state = batch();
    if (state.depth == 0 || --state.depth > 0)
        return true;
    // Moved to a local so that the lock outlives replaceFile() and is still dropped on every
    // return.
    const std::unique_ptr<RegistryLock> lock = std::move(state.lock);
    if (!state.changed)
        return true;
    state.changed = false;
    if (!lock || !lock->isHeld())
        return false;
    return StoreFolder::replaceFile(StoreFolder::storePath(), state.file.toText());
}

} // namespace RegistryStore

#endif
