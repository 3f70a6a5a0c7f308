#include "olauncher/RuntimePaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtDebug>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The generic locations keep the folders independent of the application name.
QString createdUnder(QStandardPaths::StandardLocation location, const QString &relative)
{
    const QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        return QString();
    const QString path = base + QStringLiteral("/orvane") + relative;
    if (!QDir().mkpath(path)) {
        qWarning() << "[PATHS] cannot create folder:" << path;
        return QString();
    }
    return path;
}

#ifdef Q_OS_UNIX
QString privateFolderPath()
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty())
        return runtimeDir + QStringLiteral("/orvane");
    return QStringLiteral("/tmp/orvane-%1").arg(geteuid());
}

// The lock and the command socket must not be reachable by other users, nor
// be redirected through a link someone else planted.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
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
    const QString path = privateFolderPath();
    const QByteArray nativePath = QFile::encodeName(path);
    if (mkdir(nativePath.constData(), 0700) != 0 && errno != EEXIST) {
        qWarning() << "[PATHS] cannot create the private runtime folder:" << path;
        return QString();
    }
    if (!isPrivateFolder(nativePath)) {
        qWarning() << "[PATHS] refusing the private runtime folder (a link, another owner or"
                      " open to others):"
                   << path;
        return QString();
    }
    return path;
#else
    return createdUnder(QStandardPaths::AppLocalDataLocation, QStringLiteral("/runtime"));
#endif
}

} // namespace RuntimePaths
