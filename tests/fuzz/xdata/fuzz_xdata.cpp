// The installation's "xdata" file, read as start-up reads it: [Info] name
// and version, through QSettings and the mend for values with commas.
#include "FuzzSupport.h"
#include "olauncher/InstallationInfo.h"

#include <QTemporaryFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceQtMessages();
    QTemporaryFile file;
    if (!file.open())
        return 0;
    file.write(fuzzBytes(data, size));
    file.close();
    readInstallationInfo(file.fileName());
    return 0;
}
