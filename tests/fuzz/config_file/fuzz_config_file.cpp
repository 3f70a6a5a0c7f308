// The configuration overlay: the input is the olauncher.ini next to the
// executable, laid over the built-in values.
#include "AppConfigDefaults.h"
#include "ConfigFile.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceQtMessages();
    const QString path = scratchFileWith(fuzzBytes(data, size));
    QHash<int, QVariant> values = builtInAppConfig();
    overlayConfigFile(path, values);
    QFile::remove(path);
    return 0;
}
