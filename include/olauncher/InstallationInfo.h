#pragma once

#include "OLauncherExport.h"

#include <QString>

// The installation's own description: the read-only INI file "xdata" next to
// the executable, keys "name" and "version" of its section [Info].
struct InstallationInfo
{
    QString name;    // empty when absent
    QString version; // empty when absent
};

// The file at filePath, read by QSettings (INI format); a missing or
// unreadable file gives empty values. A value QSettings would split at its
// commas is the one text written: "name=Orvane, Inc." is that one name.
OLAUNCHER_EXPORT InstallationInfo readInstallationInfo(const QString &filePath);
