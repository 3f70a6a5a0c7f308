/*
 * Builds a store key from the group's configuration value and a name fixed by the type, or warns
 * and returns an empty string.
 */
#include "RegistryNames.h"

#include "PlainName.h"

#include "olauncher/OLauncher.h"

#include <QtDebug>

namespace {

QString valueName(RegistryType type)
{
    switch (type) {
    case RegistryType::Version:
        return QStringLiteral("Version");
    case RegistryType::InstallationIdCopy:
        return QStringLiteral("InstallationIdCopy");
    case RegistryType::InstallationId:
        return QStringLiteral("InstallationId");
    case RegistryType::ExecutablePath:
        return QStringLiteral("ExecutablePath");
    case RegistryType::InstallationName:
        return QStringLiteral("InstallationName");
    case RegistryType::KeepExecutablePath:
        return QStringLiteral("KeepExecutablePath");
    }
    // A type with no case above gets an empty name, which registryKey refuses.
    return QString();
}

} // namespace

QString registryKey(RegistryPath path, AppConfig group, RegistryType type)
{
    const QString groupName = OLConfig(group).toString();
    const QString name = valueName(type);
    // The group name is configuration text, so it must pass isPlainName before it goes in front of
    // the slash. A group "Installation" with RegistryType::Version gives "Installation/Version".
    if (path != RegistryPath::CurrentUser || !isPlainName(groupName) || name.isEmpty()) {
        qWarning() << "[REGISTRY] no registry value for" << int(path) << int(group) << int(type);
        return QString();
    }
    return groupName + QLatin1Char('/') + name;
}
