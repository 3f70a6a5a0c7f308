#include "olauncher/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace PrivateFile {

bool ensureFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser | QFileDevice::ExeUser;
    return QFileInfo(path).permissions() == ownerOnly || QFile::setPermissions(path, ownerOnly);
}

} // namespace PrivateFile
