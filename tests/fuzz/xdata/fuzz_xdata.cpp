// The installation's "xdata" file, read as start-up reads it: [Info] name
// and version.
#include "FuzzSupport.h"
#include "olauncher/InstallationInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceQtMessages();
    parseInstallationInfo(fuzzBytes(data, size));
    return 0;
}
