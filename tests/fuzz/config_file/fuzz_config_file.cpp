// The configuration overlay: the input is the text of the olauncher.ini next
// to the executable.
#include "ConfigFile.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceQtMessages();
    ConfigFile::parse(fuzzBytes(data, size), QStringLiteral("olauncher.ini"));
    return 0;
}
