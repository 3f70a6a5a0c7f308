/*
 * Ties AppConfig numbers to their names in the configuration file and to their default values in
 * one table. builtInAppConfig() turns the rows into a hash and appConfigKeyNumber() searches them
 * by name, so a single row serves both.
 */
#include "AppConfigDefaults.h"

#include "olauncher/AppConfig.h"

namespace {

struct AppConfigEntry
{
    AppConfig key;
    const char *name;
    // The type counts as much as the value: overlayConfigFile() converts a key's text to it, so 0
    // asks for an integer, true for a boolean and QString() for text.
    QVariant value;
};

const QList<AppConfigEntry> &appConfigEntries()
{
    static const QList<AppConfigEntry> entries = {
        {AppConfig::DebuggingPort, "DebuggingPort", 0},
        {AppConfig::UseSystemProxy, "UseSystemProxy", true},
        {AppConfig::InstallationId, "InstallationId", QString()},
        {AppConfig::InstalledVersion, "InstalledVersion", QString()},
        {AppConfig::UiLanguage, "UiLanguage", QString()},
        {AppConfig::OemName, "OemName", QStringLiteral("Orvane")},
        {AppConfig::CommandServerName, "CommandServerName", QStringLiteral("orvane-commands")},
        {AppConfig::InstanceLockName, "InstanceLockName", QStringLiteral("orvane-instance")},
        {AppConfig::ForwardTimeoutMs, "ForwardTimeoutMs", 10000},
        {AppConfig::CollectorUrl, "CollectorUrl", QString()},
        {AppConfig::LauncherGroup, "LauncherGroup", QStringLiteral("Launcher")},
        {AppConfig::InstallationGroup, "InstallationGroup", QStringLiteral("Installation")},
    };
    return entries;
}

} // namespace

QHash<int, QVariant> builtInAppConfig()
{
    QHash<int, QVariant> values;
    for (const AppConfigEntry &entry : appConfigEntries())
        values.insert(int(entry.key), entry.value);
    return values;
}

int appConfigKeyNumber(const QString &name)
{
    for (const AppConfigEntry &entry : appConfigEntries()) {
        // The comparison is exact and case-sensitive: "debuggingport" ends in -1.
        if (name == QLatin1String(entry.name))
            return int(entry.key);
    }
    return -1;
}
