/*
 * Keeps one table that ties each configuration number to its key name, default value and rule, and
 * answers three lookups from it. The parser in ConfigFile.cpp starts from the full set of
 * defaults, turns a key into its number and then asks for that number's rule. Because all three
 * lookups walk the same table, one new row is enough for a key to be accepted, checked and given a
 * default.
 */
#include "AppConfigDefaults.h"

#include "olauncher/AppConfig.h"

namespace {

struct AppConfigEntry
{
    AppConfig key;
    const char *name;
    QVariant value;
    AppConfigRule rule;
};

const QList<AppConfigEntry> &appConfigEntries()
{
    using Rule = AppConfigRule;
    // Built once, on the first call, and only read afterwards, so the returned reference stays
    // valid for later callers.
    static const QList<AppConfigEntry> entries = {
        {AppConfig::DebuggingPort, "DebuggingPort", 0, Rule::Integer},
        {AppConfig::UseSystemProxy, "UseSystemProxy", true, Rule::Bool},
        {AppConfig::InstallationId, "InstallationId", QString(), Rule::Text},
        {AppConfig::InstalledVersion, "InstalledVersion", QString(), Rule::Text},
        {AppConfig::UiLanguage, "UiLanguage", QString(), Rule::Text},
        {AppConfig::OemName, "OemName", QStringLiteral("Orvane"), Rule::Text},
        {AppConfig::CommandServerName, "CommandServerName", QStringLiteral("orvane-commands"),
         Rule::RuntimeFileName},
        {AppConfig::InstanceLockName, "InstanceLockName", QStringLiteral("orvane-instance"),
         Rule::RuntimeFileName},
        {AppConfig::ForwardTimeoutMs, "ForwardTimeoutMs", 10000, Rule::NonNegative},
        {AppConfig::CollectorUrl, "CollectorUrl", QString(), Rule::Text},
        {AppConfig::LauncherGroup, "LauncherGroup", QStringLiteral("Launcher"), Rule::GroupName},
        {AppConfig::InstallationGroup, "InstallationGroup", QStringLiteral("Installation"),
         Rule::GroupName},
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
        // The match is exact and case-sensitive: "debuggingport" finds no row and yields -1.
        if (name == QLatin1String(entry.name))
            return int(entry.key);
    }
    return -1;
}

AppConfigRule appConfigRule(int number)
{
    for (const AppConfigEntry &entry : appConfigEntries()) {
        if (int(entry.key) == number)
            return entry.rule;
    }
    // Reached only for a number without a row; the parser rules that out by dropping unknown keys
    // before it asks.
    return AppConfigRule::Text;
}
