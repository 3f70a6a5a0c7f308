#include "olauncher/PrivateFile.h"

#include <QFile>
#include <QtDebug>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Beyond this many things set aside at one path, something keeps making
// them: stop rather than fill the folder.
constexpr int maxSetAside = 20;
// Looks at one path when what stands there keeps changing under the gate
// (another launch setting the same thing aside): then it gives up.
constexpr int maxLooks = 5;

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

bool sameThing(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString kindOf(const struct stat &st)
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
    if (S_ISREG(st.st_mode))
        return QStringLiteral("a regular file");
    return QStringLiteral("not a regular file");
}

bool isShape(const struct stat &st, PrivateFile::Shape shape)
{
    switch (shape) {
    case PrivateFile::Shape::Socket:
        return S_ISSOCK(st.st_mode);
    case PrivateFile::Shape::Folder:
        return S_ISDIR(st.st_mode);
    case PrivateFile::Shape::RegularFile:
        break;
    }
    return S_ISREG(st.st_mode);
}

// Why what stands at the path is not the shape expected, of this user's;
// empty when it is.
QString whatIsWrong(const struct stat &st, PrivateFile::Shape shape)
{
    if (!isShape(st, shape))
        return kindOf(st);
    if (st.st_uid != geteuid())
        return QStringLiteral("%1 of another user (uid %2)").arg(kindOf(st)).arg(st.st_uid);
    // Not even its owner may read it (mode 000): left so on purpose, or
    // broken; either way nothing the launcher can keep using.
    if (shape == PrivateFile::Shape::RegularFile && (st.st_mode & S_IRUSR) == 0)
        return QStringLiteral("a file its owner may not read (mode %1)")
            .arg(st.st_mode & 07777, 3, 8, QLatin1Char('0'));
    return QString();
}

QString expected(PrivateFile::Shape shape)
{
    switch (shape) {
    case PrivateFile::Shape::Socket:
        return QStringLiteral("a socket");
    case PrivateFile::Shape::Folder:
        return QStringLiteral("a folder");
    case PrivateFile::Shape::RegularFile:
        break;
    }
    return QStringLiteral("a regular file");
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

enum class Aside { Moved, Changed, Stays };

// Renames `seen`, which stands at path, aside and says so. Changed when
// something else took its place meanwhile (another launch set the same
// thing aside and made a fresh file): that is left where it is, and put
// back should the rename have caught it.
Aside setAside(const QString &path, const struct stat &seen, PrivateFile::Shape shape,
               const QString &what, QString *note)
{
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n <= maxSetAside; ++n) {
        struct stat now;
        if (lstat(from.constData(), &now) != 0 || !sameThing(now, seen))
            return Aside::Changed;
        const QString to = asidePath(path, n);
        const QByteArray target = QFile::encodeName(to);
        if (moveAside(from, target)) {
            struct stat moved;
            if (lstat(target.constData(), &moved) == 0 && !sameThing(moved, seen)) {
                moveAside(target, from);
                return Aside::Changed;
            }
            report(QStringLiteral("[FILES] \"%1\" is %2, not %3 of this user's; moved aside to "
                                  "\"%4\"")
                       .arg(path, what, expected(shape), to),
                   note);
            return Aside::Moved;
        }
        if (errno != EEXIST)
            break;
    }
    report(QStringLiteral("[FILES] \"%1\" is %2, not %3 of this user's, and cannot be moved "
                          "aside (%4); it is not used")
               .arg(path, what, expected(shape), QString::fromLocal8Bit(strerror(errno))),
           note);
    return Aside::Stays;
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
// *what says what stood there instead, when that is why, and *seen is it.
int openRegular(const QByteArray &path, QIODevice::OpenMode mode, QString *what,
                struct stat *seen)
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
    const int fd = ::open(path.constData(), flags, 0600);
    if (fd < 0) {
        const int error = errno;
        // A link (ELOOP), a folder (EISDIR), a FIFO without a reader (ENXIO),
        // another user's file or one of mode 000 (EACCES), ...
        if (lstat(path.constData(), seen) == 0)
            *what = whatIsWrong(*seen, PrivateFile::Shape::RegularFile);
        errno = error;
        return -1;
    }
    if (fstat(fd, seen) != 0 ||
        !(*what = whatIsWrong(*seen, PrivateFile::Shape::RegularFile)).isEmpty()) {
        close(fd);
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    if ((seen->st_mode & 077) != 0)
        fchmod(fd, seen->st_mode & 0700);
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

int openDescriptor(const QString &path, QIODevice::OpenMode mode, QString *setAsideNote)
{
    const QByteArray native = QFile::encodeName(path);
    if (setAsideNote)
        setAsideNote->clear();
    for (int look = 0; look < maxLooks; ++look) {
        QString what;
        struct stat seen;
        const int fd = openRegular(native, mode, &what, &seen);
        if (fd >= 0 || what.isEmpty())
            return fd;
        const Aside aside = setAside(path, seen, Shape::RegularFile, what, setAsideNote);
        if (aside == Aside::Stays)
            return -1;
        // A read-only mode finds nothing once the thing is aside.
        if (aside == Aside::Moved && !(mode & QIODevice::WriteOnly)) {
            errno = ENOENT;
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

bool open(QFile &file, QIODevice::OpenMode mode, QString *setAsideNote)
{
    const int fd = openDescriptor(file.fileName(), mode, setAsideNote);
    if (fd < 0)
        return false;
    // The descriptor already did what Truncate asks.
    if (file.open(fd, mode & ~QIODevice::Truncate, QFileDevice::AutoCloseHandle))
        return true;
    close(fd);
    return false;
}

bool clearWay(const QString &path, Shape shape, QString *setAsideNote)
{
    if (setAsideNote)
        setAsideNote->clear();
    const QByteArray native = QFile::encodeName(path);
    for (int look = 0; look < maxLooks; ++look) {
        struct stat st;
        if (lstat(native.constData(), &st) != 0)
            return errno == ENOENT;
        const QString what = whatIsWrong(st, shape);
        if (what.isEmpty())
            return true;
        const Aside aside = setAside(path, st, shape, what, setAsideNote);
        if (aside != Aside::Changed)
            return aside == Aside::Moved;
    }
    return false;
}

bool prepareToReplace(const QString &path)
{
    return clearWay(path, Shape::RegularFile);
}

bool removeOwn(const QString &path, QString *setAsideNote)
{
    if (!clearWay(path, Shape::RegularFile, setAsideNote))
        return false;
    return unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

} // namespace PrivateFile
