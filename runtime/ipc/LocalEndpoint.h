#pragma once

#include <QString>

// Where the command server of a given name listens, shared by both ends.
namespace LocalEndpoint {
// The socket path inside the per-user private runtime folder; empty, with a
// warning, when the name is not a plain file name or the folder is unusable.
QString socketPath(const QString &serverName);
// How long a client waits for the server: to appear, and to acknowledge.
int forwardTimeoutMs();
} // namespace LocalEndpoint
