#include "olauncher/RuntimePaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QUrl>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QtDebug>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Every folder this makes is 0700, the XDG base folders included, as their
// rules ask for folders an application creates.
bool makeFolders(const QString &path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    int slash = 0;
    do {
        slash = absolute.indexOf(QLatin1Char('/'), slash + 1);
        const QByteArray part = QFile::encodeName(slash < 0 ? absolute : absolute.left(slash));
        // An existing folder may still refuse mkdir with another error (a
        // read-only file system), so only a part that is not there fails.
        if (mkdir(part.constData(), 0700) != 0 && errno != EEXIST &&
            !QFileInfo(QFile::decodeName(part)).isDir())
            return false;
    } while (slash >= 0);
    return QFileInfo(absolute).isDir();
}

// One of the launcher's own folders, left open by an earlier version or a
// loose umask: close it to other users.
void closeToOthers(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) != 0)
        chmod(native.constData(), 0700);
}
#else
bool makeFolders(const QString &path)
{
    return QDir().mkpath(path);
}

void closeToOthers(const QString &) {}
#endif

// The generic locations keep the folders independent of the application name.
QString createdUnder(QStandardPaths::StandardLocation location, const QString &relative)
{
    const QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        return QString();
    const QString own = base + QStringLiteral("/orvane");
    const QString path = own + relative;
    if (!makeFolders(path)) {
        qWarning() << "[PATHS] cannot create folder:" << path;
        return QString();
    }
    closeToOthers(own);
    if (path != own)
        closeToOthers(path);
    return path;
}

#ifdef Q_OS_UNIX
using Report = QList<QPair<QtMsgType, QString>>;

// The lock and the socket each look the folder up, and the first look may
// already have moved it aside; say what was decided only when the folder
// differs from the one chosen before.
void reportOnce(const QString &folder, const Report &lines)
{
    static QMutex mutex;
    static bool reported = false;
    static QString lastFolder;
    {
        QMutexLocker locker(&mutex);
        if (reported && folder == lastFolder)
            return;
        reported = true;
        lastFolder = folder;
    }
    for (const auto &line : lines) {
        if (line.first == QtWarningMsg)
            qWarning().noquote() << line.second;
        else
            qInfo().noquote() << line.second;
    }
}

// Another user must not be able to move the folder away and put one of
// theirs in its place: the parent is ours or root's, and open to others
// only with the sticky bit (as /tmp is).
QString refusalOfParent(const QString &parent)
{
    struct stat st;
    if (stat(QFile::encodeName(parent).constData(), &st) != 0)
        return QStringLiteral("its parent folder %1 cannot be used: %2")
            .arg(parent, errnoText(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("its parent %1 is not a folder").arg(parent);
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return QStringLiteral("its parent folder %1 belongs to another user").arg(parent);
    if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0)
        return QStringLiteral("its parent folder %1 is writable by other users").arg(parent);
    return QString();
}

// Makes the folder (0700) when missing and `create`, then says why it
// cannot hold the lock and the socket; empty when it can.
QString refusalOf(const QString &path, bool create)
{
    const QString parentRefusal = refusalOfParent(QFileInfo(path).path());
    if (!parentRefusal.isEmpty())
        return parentRefusal;
    const QByteArray native = QFile::encodeName(path);
    if (create && mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot be created: %1").arg(errnoText(errno));
    struct stat st;
    if (lstat(native.constData(), &st) != 0)
        return QStringLiteral("cannot be read: %1").arg(errnoText(errno));
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a folder");
    if (st.st_uid != geteuid())
        return QStringLiteral("owned by another user");
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("open to other users");
    return QString();
}

// Resolved once, so a link in the way cannot be pointed elsewhere between
// the checks and the use.
QString underResolvedParent(const QString &parent, const QString &name)
{
    const QString resolved = QFileInfo(parent).canonicalFilePath();
    return (resolved.isEmpty() ? parent : resolved) + QLatin1Char('/') + name;
}

QString usualPrivateFolder()
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty())
        return underResolvedParent(runtimeDir, QStringLiteral("orvane"));
    return QStringLiteral("/tmp/orvane-%1").arg(geteuid());
}

// Where a refused folder's lock and socket go; made only when `create`.
QString fallbackPrivateFolder(bool create)
{
    const QString cacheFolder =
        create ? createdUnder(QStandardPaths::GenericCacheLocation, QString())
               : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                     QStringLiteral("/orvane");
    if (cacheFolder.isEmpty() || cacheFolder == QLatin1String("/orvane"))
        return QString();
    return underResolvedParent(cacheFolder, QStringLiteral("runtime"));
}

bool isThere(const QString &path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString refusalLine(const QString &path, const QString &reason)
{
    return QStringLiteral("[PATHS] refusing the private runtime folder %1 (%2)").arg(path, reason);
}

// Without `create` nothing is made: only a folder that is already there
// and passes the checks is chosen.
QString choosePrivateFolder(Report &report, bool create)
{
    // Once launches had to move aside, later ones follow them there even when
    // the usual folder is fine again, so that a running launcher's lock and
    // socket are always found.
    const QString earlierFallback = fallbackPrivateFolder(false);
    const bool hasEarlierFallback = !earlierFallback.isEmpty() && isThere(earlierFallback);
    if (hasEarlierFallback) {
        const QString refusal = refusalOf(earlierFallback, create);
        if (refusal.isEmpty()) {
            report << qMakePair(QtInfoMsg, QStringLiteral("[PATHS] using the private runtime "
                                                          "folder %1, made when the usual one "
                                                          "was refused")
                                               .arg(earlierFallback));
            return earlierFallback;
        }
        report << qMakePair(QtWarningMsg, refusalLine(earlierFallback, refusal));
    }

    const QString usual = usualPrivateFolder();
    const QString usualRefusal = refusalOf(usual, create);
    if (usualRefusal.isEmpty())
        return usual;
    report << qMakePair(QtWarningMsg, refusalLine(usual, usualRefusal));
    if (hasEarlierFallback)
        return QString();

    const QString fallback = fallbackPrivateFolder(create);
    if (fallback.isEmpty())
        return QString();
    const QString fallbackRefusal = refusalOf(fallback, create);
    if (!fallbackRefusal.isEmpty()) {
        report << qMakePair(QtWarningMsg, refusalLine(fallback, fallbackRefusal));
        return QString();
    }
    report << qMakePair(
        QtInfoMsg,
        QStringLiteral("[PATHS] using the private runtime folder %1 in its place").arg(fallback));
    return fallback;
}
#endif

} // namespace

namespace RuntimePaths {

QString logDirectory()
{
    return createdUnder(QStandardPaths::GenericDataLocation, QStringLiteral("/logs"));
}

QString dataDirectory()
{
    return createdUnder(QStandardPaths::GenericDataLocation, QString());
}

QString configDirectory()
{
    return createdUnder(QStandardPaths::GenericConfigLocation, QString());
}

QString webCacheDirectory()
{
    return createdUnder(QStandardPaths::GenericCacheLocation, QStringLiteral("/webcache"));
}

QString privateRuntimeDirectory()
{
#ifdef Q_OS_UNIX
    Report report;
    const QString folder = choosePrivateFolder(report, true);
    if (folder.isEmpty()) {
        report << qMakePair(QtWarningMsg, QStringLiteral("[PATHS] no private runtime folder: no "
                                                         "instance lock and no command socket"));
    }
    reportOnce(folder, report);
    return folder;
#else
    return createdUnder(QStandardPaths::AppLocalDataLocation, QStringLiteral("/runtime"));
#endif
}

QString existingPrivateRuntimeDirectory()
{
#ifdef Q_OS_UNIX
    Report unsaid;
    return choosePrivateFolder(unsaid, false);
#else
    return QString();
#endif
}

// Windows reads a "Local\" prefix as the session namespace, where a plain
// name lives anyway: both name one lock. "Global\" names another namespace
// and stays part of the name. A Windows mutex name may be far longer than a
// file name, so a long one is replaced by its digest; '+' marks it, which the
// encoding never leaves in a name.
QString instanceLockFileName(const QString &lockName)
{
    // Longest encoded name used as it is; file names end at 255 bytes.
    constexpr int MaxEncodedNameLength = 200;
    const QString local = QStringLiteral("Local\\");
    const QString objectName = lockName.startsWith(local) ? lockName.mid(local.size()) : lockName;
    QByteArray encoded = QUrl::toPercentEncoding(objectName);
    if (encoded.size() > MaxEncodedNameLength)
        encoded =
            '+' + QCryptographicHash::hash(objectName.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(encoded) + QStringLiteral(".lock");
}

} // namespace RuntimePaths
