#pragma once

#include "OLauncherExport.h"

#include <QByteArray>
#include <QString>

// The installation's own description: the read-only INI file "xdata" next to
// the executable, keys "name" and "version" of its section [Info].
struct InstallationInfo
{
    QString name;    // empty when absent
    QString version; // empty when absent
};

// Reads the values as written, line by line: "name=Orvane, Inc." is that one
// name, surrounding double quotes are dropped, an unreadable line is skipped
// and costs only itself. Pure: no file access, no logging.
OLAUNCHER_EXPORT InstallationInfo parseInstallationInfo(const QByteArray &text);

// The file at filePath; a missing or unreadable file gives empty values.
OLAUNCHER_EXPORT InstallationInfo readInstallationInfo(const QString &filePath);
