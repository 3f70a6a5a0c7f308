#include "olauncher/KeptOffPlugins.h"

#include "olauncher/PrivateFile.h"
#include "olauncher/RuntimePaths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

namespace {

struct KeptOff
{
    QMutex mutex;
    QVariantList entries;
};

KeptOff &keptOff()
{
    static KeptOff state;
    return state;
}

} // namespace

namespace KeptOffPlugins {

QVariantList atThisStart()
{
    QMutexLocker locker(&keptOff().mutex);
    return keptOff().entries;
}

void setAtThisStart(const QVariantList &entries)
{
    QMutexLocker locker(&keptOff().mutex);
    keptOff().entries = entries;
}

bool tryAgain(const QString &libraryPath)
{
    const QString folder = RuntimePaths::dataDirectory();
    if (folder.isEmpty())
        return false;
    const QString path = QDir(folder).filePath(QStringLiteral("plugins-kept-off.json"));
    QFile file(path);
    if (!PrivateFile::open(file, QIODevice::ReadOnly))
        return !file.exists();
    QJsonObject list = QJsonDocument::fromJson(file.readAll()).object();
    file.close();

    const QString librariesKey = QStringLiteral("libraries");
    QJsonArray libraries = list.value(librariesKey).toArray();
    for (int i = libraries.size() - 1; i >= 0; --i) {
        if (libraries.at(i).toObject().value(QStringLiteral("library")).toString() == libraryPath)
            libraries.removeAt(i);
    }
    if (libraries.isEmpty())
        return QFile::remove(path);
    list.insert(librariesKey, libraries);
    QSaveFile save(path);
    if (!PrivateFile::prepareToReplace(path) || !save.open(QIODevice::WriteOnly))
        return false;
    save.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    save.write(QJsonDocument(list).toJson(QJsonDocument::Compact));
    return save.commit();
}

} // namespace KeptOffPlugins
