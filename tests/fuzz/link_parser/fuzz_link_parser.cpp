// The command-line plugin's parser of links, options and other text.
#include "CommandLineParser.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ParsedCommandLine parsed = parseCommandLine(QString::fromUtf8(fuzzBytes(data, size)));
    if (parsed.kind != ParsedCommandLine::Kind::Link && !parsed.action.isEmpty())
        abort();
    return 0;
}
