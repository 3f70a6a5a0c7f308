#include "olauncher/PrivateFile.h"

#include <QFile>
#include <QFileInfo>

// Elsewhere the files live in the user's own profile; only a folder in the
// way of a file is refused.
namespace PrivateFile {

int openDescriptor(const QString &path, QIODevice::OpenMode mode, QString *setAsideNote)
{
    Q_UNUSED(path)
    Q_UNUSED(mode)
    if (setAsideNote)
        setAsideNote->clear();
    return -1;
}

bool open(QFile &file, QIODevice::OpenMode mode, QString *setAsideNote)
{
    if (setAsideNote)
        setAsideNote->clear();
    return !QFileInfo(file.fileName()).isDir() && file.open(mode);
}

bool clearWay(const QString &path, Shape shape, QString *setAsideNote)
{
    if (setAsideNote)
        setAsideNote->clear();
    const QFileInfo found(path);
    return !found.exists() || (shape == Shape::Folder) == found.isDir();
}

bool prepareToReplace(const QString &path)
{
    return clearWay(path, Shape::RegularFile);
}

bool removeOwn(const QString &path, QString *setAsideNote)
{
    if (setAsideNote)
        setAsideNote->clear();
    return !QFileInfo(path).isDir() && (QFile::remove(path) || !QFileInfo::exists(path));
}

} // namespace PrivateFile
