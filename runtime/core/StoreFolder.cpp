#include "StoreFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const QByteArray &text)
{
    qint64 written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.constData() + written, size_t(text.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// The folder holds identifiers other users have no business reading. A
// folder of ours that is open to others (from an older launcher) is narrowed.
bool makePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (mkdir(path.constData(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat st;
    if (stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid == geteuid() && (st.st_mode & 077) != 0)
        chmod(path.constData(), st.st_mode & 0700);
    return true;
}

} // namespace

namespace StoreFolder {

QString storePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString folder = base + QStringLiteral("/orvane");
    if (base.isEmpty() || !QDir().mkpath(base) || !makePrivateFolder(folder)) {
        qWarning() << "[REGISTRY] no folder for the store:" << folder;
        return QString();
    }
    return folder + QStringLiteral("/registry.ini");
}

QByteArray readFile(const QString &path, bool *readable)
{
    QFile file(path);
    *readable = true;
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly)) {
        *readable = false;
        return QByteArray();
    }
    return file.readAll();
}

bool replaceFile(const QString &path, const QByteArray &text)
{
    const QByteArray target = QFile::encodeName(path);
    if (access(target.constData(), F_OK) == 0 && access(target.constData(), W_OK) != 0) {
        qWarning() << "[REGISTRY] the store is read-only; its values are not written:" << path;
        return false;
    }
    // One scratch name: writers take turns under the store's lock, and a
    // scratch file left by a killed writer is simply overwritten.
    const QByteArray scratch = target + ".new";
    const int fd =
        open(scratch.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0 && fchmod(fd, 0600) == 0 && writeAll(fd, text) && fdatasync(fd) == 0;
    if (fd >= 0)
        ok = close(fd) == 0 && ok;
    ok = ok && rename(scratch.constData(), target.constData()) == 0;
    if (!ok) {
        qWarning() << "[REGISTRY] cannot write the store:" << path << strerror(errno);
        unlink(scratch.constData());
        return false;
    }
    // The rename itself must reach the disk before the old store is gone for good.
    const int folder = open(QFile::encodeName(QFileInfo(path).path()).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

} // namespace StoreFolder
