#pragma once

#include <QString>
#include <QVariant>

// The per-user persistent store behind OLauncher's registry values: the
// Windows registry under HKCU\Software\Orvane, elsewhere "registry.ini" in
// RuntimePaths::configDirectory(). Each call opens the store afresh, so
// several launches may read and write at once.
namespace RegistryStore {
// Not stored, or not readable: an empty string.
QVariant value(const QString &key);
bool setValue(const QString &key, const QVariant &value);
} // namespace RegistryStore
