#include "RegistryStore.h"

#include "RegistryLock.h"
#include "StoreFolder.h"

#include "olauncher/PrivateFile.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QtDebug>

#include <atomic>
#include <memory>

// QSettings reads and writes the store's text; this code decides when, and
// under which lock: the store's flock, which QSettings' own QLockFile honours.
namespace {

// Well under a second: a launch never waits long for another one.
constexpr int LockTimeoutMs = 400;
// Turns at the lock when a QSettings writer takes its name back (see
// RegistryLock::holdsPath); each turn ends at once or within the timeout.
constexpr int WriteAttempts = 3;

struct Batch
{
    int depth = 0;
    std::unique_ptr<RegistryLock> lock; // null or not held: changes are not written
    std::unique_ptr<QSettings> store;   // the store as the batch found it
    QHash<QString, QString> changes;    // key -> text to write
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
// what QSettings could read; the next write drops the rest.
std::unique_ptr<QSettings> openStore(const QString &path)
{
    // QSettings would wait on a FIFO and write through a link.
    PrivateFile::prepareToReplace(path);
    auto store = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // Only read: text others wrote in UTF-8 reads as what it says.
    store->setIniCodec("UTF-8");
    store->allKeys(); // parses every section, so damage shows in status()
    static std::atomic<bool> warned{false};
    if (store->status() != QSettings::NoError && !warned.exchange(true))
        qWarning() << "[REGISTRY] the store is damaged or unreadable; what cannot be read is"
                      " dropped:"
                   << path;
    return store;
}

// Texts and bools are stored as text, as QSettings writes them.
QString storedText(const QVariant &value)
{
    if (value.userType() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

bool isStored(const QSettings &store, const QString &key, const QString &text)
{
    const QVariant stored = store.value(key);
    return stored.userType() == QMetaType::QString && stored.toString() == text;
}

// QSettings edits a copy of the store, which then replaces it whole. The
// copy is taken afresh under the lock, so what other writers stored before
// stays.
bool writeChanges(const QString &path, const QHash<QString, QString> &changes, RegistryLock &lock)
{
    for (int attempt = 0; attempt < WriteAttempts; ++attempt) {
        if (!lock.holdsPath()) {
            lock.release();
            if (!lock.acquire(LockTimeoutMs))
                return false;
        }
        const QString scratch = StoreFolder::prepareScratch(path);
        if (scratch.isEmpty())
            return false;
        QSettings edit(scratch, QSettings::IniFormat);
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            edit.setValue(it.key(), it.value());
        // QSettings' own lock of the copy would wait for ever on anything
        // but a file it can remove.
        PrivateFile::clearWay(StoreFolder::scratchLockPath(path));
        edit.sync();
        if (edit.status() == QSettings::AccessError) {
            qWarning() << "[REGISTRY] cannot write the store:" << scratch;
            PrivateFile::removeOwn(scratch);
            return false;
        }
        if (lock.holdsPath())
            return StoreFolder::commitScratch(path);
    }
    qWarning() << "[REGISTRY] the store's lock kept changing hands; its values are not written:"
               << path;
    return false;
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
    const Batch &state = batch();
    if (state.depth > 0) {
        const auto changed = state.changes.constFind(key);
        if (changed != state.changes.cend())
            return changed.value();
        return state.store ? orEmpty(state.store->value(key)) : QVariant(QString());
    }
    const QString path = StoreFolder::storePath();
    if (path.isEmpty())
        return QString();
    return orEmpty(openStore(path)->value(key));
}

bool setValue(const QString &key, const QVariant &value)
{
    beginBatch();
    {
        QMutexLocker locker(&batchMutex());
        Batch &state = batch();
        const QString text = storedText(value);
        if (state.store && isStored(*state.store, key, text))
            state.changes.remove(key);
        else
            state.changes.insert(key, text);
    }
    return endBatch();
}

void beginBatch()
{
    QMutexLocker locker(&batchMutex());
    Batch &state = batch();
    if (state.depth++ > 0)
        return;
    state.changes.clear();
    state.lock.reset();
    state.store.reset();
    const QString path = StoreFolder::storePath();
    if (path.isEmpty())
        return;
    state.lock = std::make_unique<RegistryLock>(path + QStringLiteral(".lock"));
    // Without the lock the values are still read, just not written back.
    state.lock->acquire(LockTimeoutMs);
    state.store = openStore(path);
}

bool endBatch()
{
    QMutexLocker locker(&batchMutex());
    Batch &state = batch();
    if (state.depth == 0 || --state.depth > 0)
        return true;
    const std::unique_ptr<RegistryLock> lock = std::move(state.lock);
    state.store.reset();
    const QHash<QString, QString> changes = std::move(state.changes);
    state.changes.clear();
    if (changes.isEmpty())
        return true;
    if (!lock || !lock->isHeld())
        return false;
    return writeChanges(StoreFolder::storePath(), changes, *lock);
}

} // namespace RegistryStore
