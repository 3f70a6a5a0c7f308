#include "StoreFolder.h"

#include "StoreText.h"

#include "olauncher/PrivateFile.h"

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

QByteArray readAll(int fd)
{
    QByteArray text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? text : QByteArray();
        text.append(buffer, int(n));
    }
}

bool restoreBytes(int fd)
{
    const QByteArray written = readAll(fd);
    const QByteArray restored = StoreText::fromQSettings(written);
    if (restored == written)
        return true;
    return ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, restored);
}

qint64 millisecondsOf(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// QSettings keeps what it read of a file and trusts it while the file's size
// and modification time, to the millisecond, stay the same. Every file handed
// to it here gets a time later than any it may have seen before (notBeforeMs:
// the store's own), so a store replaced twice within a millisecond is still
// read afresh. Called under the store's lock only.
bool stampAfter(int fd, qint64 notBeforeMs)
{
    static qint64 latestMs = 0;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    latestMs = qMax(latestMs, notBeforeMs);
    qint64 ms = millisecondsOf(st);
    if (ms <= latestMs) {
        ms = latestMs + 1;
        const struct timespec times[2] = {{0, UTIME_OMIT},
                                          {time_t(ms / 1000), long(ms % 1000) * 1000000}};
        if (futimens(fd, times) != 0)
            return false;
    }
    latestMs = ms;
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

QString prepareScratch(const QString &path)
{
    const QByteArray target = QFile::encodeName(path);
    if (access(target.constData(), F_OK) == 0 && access(target.constData(), W_OK) != 0) {
        qWarning() << "[REGISTRY] the store is read-only; its values are not written:" << path;
        return QString();
    }
    // A store that cannot be read is started afresh, as QSettings reads it.
    QFile current(path);
    const QByteArray text =
        PrivateFile::open(current, QIODevice::ReadOnly) ? current.readAll() : QByteArray();
    struct stat st;
    const qint64 storeMs = stat(target.constData(), &st) == 0 ? millisecondsOf(st) : 0;

    // One scratch name: writers take turns under the store's lock, and a
    // scratch file left by a killed writer is simply overwritten. What
    // QSettings made beside it for that writer (its lock file, its temporary
    // file) is removed, so no later writer waits for a dead one; anything
    // else found there is set aside, and what was set aside stays.
    const QByteArray scratch = target + ".new";
    const QFileInfo store(path);
    QDir folder = store.dir();
    const QStringList leftovers = folder.entryList(
        {store.fileName() + QStringLiteral(".new.*")},
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &left : leftovers) {
        if (!left.contains(QLatin1String(".set-aside")))
            PrivateFile::removeOwn(folder.filePath(left));
    }
    const int fd = PrivateFile::openDescriptor(QFile::decodeName(scratch),
                                               QIODevice::WriteOnly | QIODevice::Truncate);
    bool ok = fd >= 0 && fchmod(fd, 0600) == 0 && writeAll(fd, StoreText::forQSettings(text)) &&
              stampAfter(fd, storeMs);
    if (fd >= 0)
        ok = close(fd) == 0 && ok;
    if (!ok) {
        qWarning() << "[REGISTRY] cannot write the store:" << path << strerror(errno);
        PrivateFile::removeOwn(QFile::decodeName(scratch));
        return QString();
    }
    return QFile::decodeName(scratch);
}

bool commitScratch(const QString &path)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray scratch = target + ".new";
    // QSettings replaced the scratch file without flushing it, and with the
    // escapes that stand for others' bytes.
    const int fd = open(scratch.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    bool ok = fd >= 0 && fchmod(fd, 0600) == 0 && restoreBytes(fd) && fdatasync(fd) == 0 &&
              stampAfter(fd, 0);
    if (fd >= 0)
        ok = close(fd) == 0 && ok;
    ok = ok && rename(scratch.constData(), target.constData()) == 0;
    if (!ok) {
        qWarning() << "[REGISTRY] cannot write the store:" << path << strerror(errno);
        PrivateFile::removeOwn(QFile::decodeName(scratch));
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

QString scratchLockPath(const QString &path)
{
    return path + QStringLiteral(".new.lock");
}

} // namespace StoreFolder
