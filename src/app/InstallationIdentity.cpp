#include "InstallationIdentity.h"

#include "olauncher/OLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QUuid>

namespace {

QVariant storedValue(RegistryType type, AppConfig group = AppConfig::LauncherGroup)
{
    return OLauncher::instance()->registryValue(RegistryPath::CurrentUser, group, type);
}

void storeValue(RegistryType type, const QString &value, AppConfig group = AppConfig::LauncherGroup)
{
    OLauncher::instance()->saveRegistryValue(RegistryPath::CurrentUser, group, type,
                                             QVariant(value));
}

} // namespace

void syncInstallationIdentity()
{
    OLauncher *launcher = OLauncher::instance();

    const QString copy = storedValue(RegistryType::InstallationIdCopy).toString();
    QString identifier =
        storedValue(RegistryType::InstallationId, AppConfig::InstallationGroup).toString();
    if (QUuid(identifier).isNull()) {
        identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
        storeValue(RegistryType::InstallationId, identifier, AppConfig::InstallationGroup);
    }
    // Compared as UUIDs, so a copy in another notation is left alone.
    if (QUuid(identifier) != QUuid(copy))
        storeValue(RegistryType::InstallationIdCopy, identifier);
    launcher->setAppconfigValue(AppConfig::InstallationId, identifier);

    const QString executablePath =
        QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    if (!executablePath.isEmpty() && !storedValue(RegistryType::KeepExecutablePath).toBool()) {
        storeValue(RegistryType::ExecutablePath, executablePath);
    }

    // The installation's own description; read only.
    const QSettings installationInfo(
        QCoreApplication::applicationDirPath() + QStringLiteral("/xdata"), QSettings::IniFormat);

    if (storedValue(RegistryType::InstallationName).toString().isEmpty()) {
        storeValue(RegistryType::InstallationName,
                   installationInfo.value(QStringLiteral("/Info/name")).toString());
    }

    // A stored version wins: the updater writes it, the file only seeds it.
    QString version = storedValue(RegistryType::Version).toString();
    if (version.isEmpty()) {
        version = installationInfo.value(QStringLiteral("/Info/version")).toString();
        storeValue(RegistryType::Version, version);
    }
    launcher->setAppconfigValue(AppConfig::InstalledVersion, version);
}
