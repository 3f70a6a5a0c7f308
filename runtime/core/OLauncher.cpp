#include "olauncher/OLauncher.h"
#include "olauncher/PrivateFile.h"

#include "AppConfigDefaults.h"
#include "ConfigFile.h"
#include "RegistryNames.h"
#include "RegistryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QtDebug>

OLauncher::OLauncher()
{
    reloadConfiguration();
}

OLauncher *OLauncher::instance()
{
    static OLauncher launcher;
    return &launcher;
}

void OLauncher::reloadConfiguration()
{
    QHash<int, QVariant> values = builtInAppConfig();
    // The file's place is only known once the application object exists.
    if (QCoreApplication::instance())
        overlayConfigFile(configFilePath(), values);
    else
        qWarning() << "[CONFIG] read before the application exists; using the built-in values";

    QMutexLocker locker(&m_mutex);
    m_config = values;
}

QVariant OLauncher::appConfigValueBeforeApplication(AppConfig key, const QString &executableFolder)
{
    QFile file(executableFolder + QStringLiteral("/olauncher.ini"));
    if (QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly))
        return ConfigFile::parse(file.readAll(), file.fileName()).values.value(int(key));
    return builtInAppConfig().value(int(key));
}

QVariant OLauncher::getAppConfigValue(AppConfig key) const
{
    QMutexLocker locker(&m_mutex);
    return m_config.value(int(key));
}

void OLauncher::setAppconfigValue(AppConfig key, const QVariant &value)
{
    QMutexLocker locker(&m_mutex);
    m_config.insert(int(key), value);
}

QVariant OLauncher::registryValue(RegistryPath path, AppConfig group, RegistryType type) const
{
    const QString key = registryKey(path, group, type);
    if (key.isEmpty())
        return QString();
    return RegistryStore::value(key);
}

bool OLauncher::saveRegistryValue(RegistryPath path, AppConfig group, RegistryType type,
                                  const QVariant &value)
{
    const QString key = registryKey(path, group, type);
    if (key.isEmpty())
        return false;
    return RegistryStore::setValue(key, value);
}

void OLauncher::doClearWebCache()
{
    // Looked up, not created: most starts find no cache, and creating its
    // folders only to delete them again costs every start.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        return;
    const QString cache = base + QStringLiteral("/orvane/webcache");
    // Only a folder of ours is emptied: a link, a file or another user's
    // folder there is set aside, and what a link points to is not touched.
    if (!PrivateFile::clearWay(cache, PrivateFile::Shape::Folder) || !QFileInfo::exists(cache))
        return;
    if (!QDir(cache).removeRecursively())
        qWarning() << "[CACHE] could not remove all of the web cache:" << cache;
}

QVariant OLConfig(AppConfig key)
{
    return OLauncher::instance()->getAppConfigValue(key);
}
