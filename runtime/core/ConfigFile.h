#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

// Overlays the values of the read-only INI file at filePath (section
// [config], keys named like the AppConfig enumerators) onto values. A file
// that cannot be parsed changes nothing; a key with an unusable value keeps
// its current value. Problems are logged as warnings.
void overlayConfigFile(const QString &filePath, QHash<int, QVariant> &values);

// "olauncher.ini" next to the executable.
QString configFilePath();
