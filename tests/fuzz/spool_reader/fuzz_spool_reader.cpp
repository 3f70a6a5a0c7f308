// The statistics plugin's spool reader: the input is the spool file.
#include "FuzzSupport.h"
#include "SpoolFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceQtMessages();
    const QString path = scratchFileWith(fuzzBytes(data, size));
    SpoolFile(path).readBatches();
    QFile::remove(path);
    return 0;
}
