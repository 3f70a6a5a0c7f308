/*
 * Writes a whole file so that a reader finds either the old content or the new, and makes folders
 * that only their owner may enter.
 */
#include "olauncher/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace PrivateFile {

bool replaceWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    // The order matters: the permissions are narrowed before any byte is written, and a short
    // write stops the chain before commit, which leaves the old file in place.
    const bool written = prepareToReplace(path) && file.open(QIODevice::WriteOnly) &&
                         file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         file.write(bytes) == bytes.size() && file.commit();
    if (!written && error)
        *error = file.errorString();
    return written;
}

bool ensureFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    // Qt reports the current user's rights next to the owner's, so the comparison below needs both
    // sets.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser | QFileDevice::ExeUser;
    return QFileInfo(path).permissions() == ownerOnly || QFile::setPermissions(path, ownerOnly);
}

} // namespace PrivateFile
