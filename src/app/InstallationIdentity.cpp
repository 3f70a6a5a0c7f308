#include "InstallationIdentity.h"

#include "olauncher/InstallationInfo.h"
#include "olauncher/OLauncher.h"
#include "olauncher/RegistryBatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

QUuid uuidOfWholeText(const QString &text)
{
    const QString braced =
        text.startsWith(QLatin1Char('{')) ? text : QLatin1Char('{') + text + QLatin1Char('}');
    // QUuid reads a valid start and ignores the rest; the rest must not exist.
    if (braced.size() != 38)
        return QUuid();
    const QUuid uuid(braced);
    return uuid.toString().compare(braced, Qt::CaseInsensitive) == 0 ? uuid : QUuid();
}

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

// The steps on the store's values; true when it created the identifier.
bool syncValues()
{
    OLauncher *launcher = OLauncher::instance();
    bool created = false;

    const QString copy = storedValue(RegistryType::InstallationIdCopy).toString();
    QString identifier =
        storedValue(RegistryType::InstallationId, AppConfig::InstallationGroup).toString();
    if (uuidOfWholeText(identifier).isNull()) {
        identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
        created = true;
        storeValue(RegistryType::InstallationId, identifier, AppConfig::InstallationGroup);
    }
    // Compared as UUIDs, so a copy in another notation is left alone.
    if (uuidOfWholeText(identifier) != uuidOfWholeText(copy))
        storeValue(RegistryType::InstallationIdCopy, identifier);
    launcher->setAppconfigValue(AppConfig::InstallationId, identifier);

    const QString executablePath =
        QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    if (!executablePath.isEmpty() && !storedValue(RegistryType::KeepExecutablePath).toBool()) {
        storeValue(RegistryType::ExecutablePath, executablePath);
    }

    // The installation's own description; read only.
    const InstallationInfo installationInfo =
        readInstallationInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/xdata"));

    if (storedValue(RegistryType::InstallationName).toString().isEmpty())
        storeValue(RegistryType::InstallationName, installationInfo.name);

    // A stored version wins: the updater writes it, the file only seeds it.
    QString version = storedValue(RegistryType::Version).toString();
    if (version.isEmpty()) {
        version = installationInfo.version;
        storeValue(RegistryType::Version, version);
    }
    launcher->setAppconfigValue(AppConfig::InstalledVersion, version);
    return created;
}

} // namespace

void syncInstallationIdentity()
{
    bool created = false;
    {
        // One locked read and at most one write of the store for the whole
        // sync, so two launches at once agree on one identifier.
        const RegistryBatch batch;
        created = syncValues();
    }
    // A launch that could not write its new identifier (the store stayed
    // locked, or is read-only) takes the one the store holds, if any.
    if (!created)
        return;
    const QString held =
        storedValue(RegistryType::InstallationId, AppConfig::InstallationGroup).toString();
    if (!uuidOfWholeText(held).isNull())
        OLauncher::instance()->setAppconfigValue(AppConfig::InstallationId, held);
}
