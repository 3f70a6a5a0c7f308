/*
 * Turns a server name into its socket path and reads the client's waiting time. A path that cannot
 * be had comes back as an empty string, which callers must test for.
 */
#include "LocalEndpoint.h"

#include "AppConfigDefaults.h"
#include "PlainName.h"

#include "olauncher/OLauncher.h"
#include "olauncher/RuntimePaths.h"

#include <QtDebug>

namespace LocalEndpoint {

QString socketPath(const QString &serverName)
{
    // The name comes from configuration; it must not lead the socket out of
    // the private folder.
    if (!isPlainName(serverName)) {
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
    // Text that is not a number, or a negative one, falls back to the built-in default; 0 is
    // accepted as it stands.
    return ok && value >= 0
               ? value
               : builtInAppConfig().value(int(AppConfig::ForwardTimeoutMs)).toInt();
}

} // namespace LocalEndpoint
