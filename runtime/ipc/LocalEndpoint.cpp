#include "LocalEndpoint.h"

#include "olauncher/OLauncher.h"
#include "olauncher/RuntimePaths.h"

#include <QtDebug>

namespace {
constexpr int kDefaultForwardTimeoutMs = 10000;

// The name comes from configuration; it must not lead the socket out of the
// private folder.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}
} // namespace

namespace LocalEndpoint {

QString socketPath(const QString &serverName)
{
    if (!isPlainFileName(serverName)) {
        qWarning() << "[IPC] refusing a command server name that is not a plain file name:"
                   << serverName;
        return QString();
    }
    const QString folder = RuntimePaths::privateRuntimeDirectory();
    if (folder.isEmpty()) {
        qWarning() << "[IPC] no private runtime folder for the command server:" << serverName;
        return QString();
    }
    return folder + QLatin1Char('/') + serverName;
}

int forwardTimeoutMs()
{
    bool ok = false;
    const int value = OLConfig(AppConfig::ForwardTimeoutMs).toInt(&ok);
    return ok && value >= 0 ? value : kDefaultForwardTimeoutMs;
}

} // namespace LocalEndpoint
