#include "olauncher/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX

namespace {

// Beyond this many things set aside at one path, something keeps making
// them: stop rather than fill the folder.
constexpr int maxSetAside = 20;

QString asidePath(const QString &path, int n)
{
    return path + (n == 1 ? QStringLiteral(".set-aside") : QStringLiteral(".set-aside-%1").arg(n));
}

void report(const QString &warning, QString *note)
{
    if (note)
        *note = warning;
    else
        qWarning().noquote() << warning;
}

// Why what stands at the path is not a private regular file; empty when it is one.
QString whatIsWrong(const struct stat &st)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a FIFO");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("a device");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("not a regular file");
    if (st.st_uid != geteuid())
        return QStringLiteral("a file of another user (uid %1)").arg(st.st_uid);
    return QString();
}

// Renamed without replacing anything already set aside.
bool moveAside(const QByteArray &from, const QByteArray &to)
{
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename.
    struct stat st;
    if (lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from.constData(), to.constData()) == 0;
}

// Renames what stands at path aside and says so. False when it stays.
bool setAside(const QString &path, const QString &what, QString *note)
{
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n <= maxSetAside; ++n) {
        const QString to = asidePath(path, n);
        if (moveAside(from, QFile::encodeName(to))) {
            report(QStringLiteral("[FILES] \"%1\" is %2, not a regular file of this user's; "
                                  "moved aside to \"%3\"")
                       .arg(path, what, to),
                   note);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    report(QStringLiteral("[FILES] \"%1\" is %2, not a regular file of this user's, and cannot "
                          "be moved aside (%3); it is not used")
               .arg(path, what, QString::fromLocal8Bit(strerror(errno))),
           note);
    return false;
}

int accessFlags(QIODevice::OpenMode mode)
{
    if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
        return O_RDWR;
    return (mode & QIODevice::WriteOnly) ? O_WRONLY : O_RDONLY;
}

// As QFile: writing makes a missing file, and writing alone empties it.
bool truncates(QIODevice::OpenMode mode)
{
    return (mode & QIODevice::Truncate) ||
           ((mode & QIODevice::WriteOnly) && !(mode & (QIODevice::ReadOnly | QIODevice::Append)));
}

// The descriptor of a private regular file at path, -1 when there is none.
// *what says what stood there instead, when that is why.
int openRegular(const QByteArray &path, QIODevice::OpenMode mode, QString *what)
{
    const bool creates = (mode & QIODevice::WriteOnly) && !(mode & QIODevice::ExistingOnly);
    // Non-blocking until it is known to be a regular file: opening a FIFO
    // would wait for its other end forever.
    int flags = accessFlags(mode) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    if (creates)
        flags |= O_CREAT;
    if (mode & QIODevice::NewOnly)
        flags |= O_EXCL;
    struct stat st;
    const int fd = ::open(path.constData(), flags, 0600);
    if (fd < 0) {
        const int error = errno;
        // A link (ELOOP), a folder (EISDIR), a FIFO without a reader (ENXIO),
        // another user's file (EACCES), ...
        if (lstat(path.constData(), &st) == 0)
            *what = whatIsWrong(st);
        errno = error;
        return -1;
    }
    if (fstat(fd, &st) != 0 || !(*what = whatIsWrong(st)).isEmpty()) {
        close(fd);
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    if ((st.st_mode & 077) != 0)
        fchmod(fd, st.st_mode & 0700);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ||
        (truncates(mode) && ftruncate(fd, 0) != 0)) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

namespace PrivateFile {

bool open(QFile &file, QIODevice::OpenMode mode, QString *setAsideNote)
{
    const QByteArray path = QFile::encodeName(file.fileName());
    if (setAsideNote)
        setAsideNote->clear();
    QString what;
    int fd = openRegular(path, mode, &what);
    if (fd < 0 && !what.isEmpty() && setAside(file.fileName(), what, setAsideNote) &&
        (mode & QIODevice::WriteOnly)) {
        what.clear();
        fd = openRegular(path, mode, &what);
    }
    if (fd < 0)
        return false;
    // The descriptor already did what Truncate asks.
    if (file.open(fd, mode & ~QIODevice::Truncate, QFileDevice::AutoCloseHandle))
        return true;
    close(fd);
    return false;
}

bool prepareToReplace(const QString &path)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT;
    const QString what = whatIsWrong(st);
    return what.isEmpty() || setAside(path, what, nullptr);
}

} // namespace PrivateFile

#else

namespace PrivateFile {

// Elsewhere the files live in the user's own profile; only a folder in the
// way is refused.
bool open(QFile &file, QIODevice::OpenMode mode, QString *setAsideNote)
{
    if (setAsideNote)
        setAsideNote->clear();
    return !QFileInfo(file.fileName()).isDir() && file.open(mode);
}

bool prepareToReplace(const QString &path)
{
    return !QFileInfo(path).isDir();
}

} // namespace PrivateFile

#endif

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
