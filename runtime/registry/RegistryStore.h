#pragma once

#include <QString>
#include <QVariant>

// The per-user persistent store behind OLauncher's registry values: the
// Windows registry under HKCU\Software\Orvane, elsewhere "registry.ini" (mode
// 0600) in <config>/orvane (mode 0700). Several launches may use it at once:
// a write reads the store, changes it and replaces it whole, under the
// store's lock, and only when a value really changes; a reader sees either
// the old or the new store, never a half-written one.
namespace RegistryStore {

// Not stored, or not readable: an empty string.
QVariant value(const QString &key);
bool setValue(const QString &key, const QVariant &value);

// Between these, reads and writes of this process go to one copy of the
// store, taken under its lock, which is written back once at the end when
// a value changed. Calls nest; the outermost end writes. endBatch is false
// when changes could not be written.
void beginBatch();
bool endBatch();

} // namespace RegistryStore
