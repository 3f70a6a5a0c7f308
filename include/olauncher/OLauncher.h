#pragma once

#include "AppConfig.h"
#include "OLauncherExport.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariant>

// The runtime library's configuration and registry services. Configuration
// values come from built-in defaults overlaid by the read-only file
// "olauncher.ini" next to the executable (section [config], keys named like
// the AppConfig enumerators), read when the instance is first used;
// setAppconfigValue changes them for this process only. An unknown number
// reads as an invalid QVariant. Registry values are per-user and persistent.
class OLAUNCHER_EXPORT OLauncher
{
public:
    static OLauncher *instance();

    QVariant getAppConfigValue(AppConfig key) const;
    void setAppconfigValue(AppConfig key, const QVariant &value);

    // An empty string means "not stored".
    QVariant registryValue(RegistryPath path, AppConfig group, RegistryType type) const;
    bool saveRegistryValue(RegistryPath path, AppConfig group, RegistryType type,
                           const QVariant &value);

    // Removes the web cache folder, and nothing else.
    void doClearWebCache();

    // Re-reads defaults and the configuration file; for tests and restarts.
    void reloadConfiguration();

    // One value as the configuration file in `executableFolder` sets it, for
    // a look before the application object exists: nothing is logged (the
    // log is not running yet) and nothing is kept.
    static QVariant appConfigValueBeforeApplication(AppConfig key,
                                                    const QString &executableFolder);

private:
    OLauncher();

    // Plugins may read configuration from their own threads.
    mutable QMutex m_mutex;
    QHash<int, QVariant> m_config;
};

OLAUNCHER_EXPORT QVariant OLConfig(AppConfig key);
