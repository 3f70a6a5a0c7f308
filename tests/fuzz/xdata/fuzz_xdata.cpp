// The installation's "xdata" file, read as start-up reads it: an INI file
// with [Info] name and version.
#include "FuzzSupport.h"

#include <QSettings>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceQtMessages();
    const QString path = scratchFileWith(fuzzBytes(data, size));
    {
        const QSettings installationInfo(path, QSettings::IniFormat);
        installationInfo.value(QStringLiteral("/Info/name")).toString();
        installationInfo.value(QStringLiteral("/Info/version")).toString();
    }
    QFile::remove(path);
    return 0;
}
