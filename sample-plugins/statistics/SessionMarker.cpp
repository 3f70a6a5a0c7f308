#include "SessionMarker.h"

#include "PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace SessionMarker {

bool markOpen(const QString &path, const QString &session)
{
    if (!PrivateFiles::ensureFolder(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(session.toUtf8() + '\n');
    return file.commit() && PrivateFiles::restrictFile(path);
}

bool clear(const QString &path)
{
    return !QFile::exists(path) || QFile::remove(path);
}

QString openSession(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // A session is a UUID; more than that is not a marker of ours.
    return QString::fromUtf8(file.read(64)).trimmed();
}

} // namespace SessionMarker
