#pragma once

#include "olauncher/AppConfig.h"

#include <QString>

// The key of a registry value inside the store: "<group>/<value name>", the
// group being the configuration value that names it (e.g. "Installation"),
// the value name fixed per RegistryType. Empty when the triple names nothing.
QString registryKey(RegistryPath path, AppConfig group, RegistryType type);
