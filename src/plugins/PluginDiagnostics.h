#pragma once

#include <QString>

class QObject;
class QPluginLoader;

// Texts that tell a plugin's author what the host made of a library: why it
// was turned down, and what its metadata JSON says of it.
namespace PluginDiagnostics {

// load() failed: not a Qt plugin at all, or the loader's own error.
QString loadFailure(const QPluginLoader &loader);

// The root instance does not answer IPlugin's identifier: which interface
// identifier it was built for, and which of the launcher's it does answer.
QString notAnIPlugin(const QPluginLoader &loader, QObject *root);

// The metadata declares an interface identifier other than IPlugin's:
// both identifiers, named.
QString otherInterfaceId(const QString &declared);

// "name" version "version", SDK "sdkVersion", from the metadata JSON.
QString metadataSummary(const QPluginLoader &loader);

// Empty unless the metadata names an SDK whose major version is not ours.
QString sdkVersionMismatch(const QPluginLoader &loader);

} // namespace PluginDiagnostics
