#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

// The read-only configuration file "olauncher.ini" next to the executable:
// section [config], keys named like the AppConfig enumerators, one
// "key=value" per line, values taken as written.
namespace ConfigFile {

struct Result
{
    QHash<int, QVariant> values; // the built-in values with the file's valid ones over them
    QStringList warnings;        // one per line or value not taken, naming file, key and value
};

// Reads the file's text line by line: a broken line, an unknown section or
// key, or an invalid value is reported and skipped, every valid line around it
// still applies, and where a value is refused its default stands. fileName
// only names the file in the warnings. Pure: no file access, no logging.
Result parse(const QByteArray &text, const QString &fileName);

} // namespace ConfigFile

// Overlays the file at filePath onto values, logging each warning. A missing
// file changes nothing.
void overlayConfigFile(const QString &filePath, QHash<int, QVariant> &values);

// "olauncher.ini" next to the executable.
QString configFilePath();
