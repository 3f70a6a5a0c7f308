#pragma once

#include "OLauncherExport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The plugin libraries safe start keeps off at this start, because one of
// them ended an earlier launch (see docs/writing-plugins.md, "Safe start").
// Filled by the host while it loads the plugins, before any plugin's setup.
//
// Each entry is a QVariantMap; more keys may come, none will go:
//   "library"  absolute path of the library file
//   "plugin"   the plugin's identifier, when it was registered; else empty
//   "call"     the call it ended the launcher in ("init", "onHostReady", ...);
//              empty: in its own code outside any launcher call
//   "cause"    what ended it, e.g. "SIGSEGV (invalid memory access)"
//   "launch"   when the launch it ended started (ISO 8601, local time)
//   "text"     the whole reason, as the log gives it
namespace KeptOffPlugins {

OLAUNCHER_EXPORT QVariantList atThisStart();

// Takes the library off the list, so that the next start loads it again.
// False when the list could not be written.
OLAUNCHER_EXPORT bool tryAgain(const QString &libraryPath);

// Takes every library off the list, so that the next start loads them all
// again. *libraries receives the libraries that were on it. False when the
// list could not be read or removed; *errorText then says why, naming the
// list's file, and the list is left as it was.
OLAUNCHER_EXPORT bool tryAllAgain(QStringList *libraries = nullptr, QString *errorText = nullptr);

// For the host.
OLAUNCHER_EXPORT void setAtThisStart(const QVariantList &entries);

// The list's file in a folder (the data folder, for the functions above),
// {"libraries": [{"library": <path>, ...}, ...]}: its entries as read from
// the file's JSON object, and the file written whole (removed when empty).
OLAUNCHER_EXPORT QString listFileIn(const QString &folder);
OLAUNCHER_EXPORT QJsonArray librariesOf(const QJsonObject &list);
OLAUNCHER_EXPORT bool writeListFile(const QString &path, const QJsonArray &libraries);

} // namespace KeptOffPlugins
