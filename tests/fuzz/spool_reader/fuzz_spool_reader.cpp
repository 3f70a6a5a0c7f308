// The statistics plugin's spool reader: the input is the spool file's bytes.
#include "FuzzSupport.h"
#include "SpoolReader.h"

#include <cstdlib>

// The reader hands every line to Qt's JSON parser, which leaks on some
// duplicate keys (see lsan.supp). Full stacks at each allocation let that one
// suppression name the parser; the environment's ASAN_OPTIONS still apply
// on top of these.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceQtMessages();
    const SpoolContent content = parseSpool(fuzzBytes(data, size));
    // Whatever the bytes, the reader hands back whole lines and counts every
    // broken one it keeps.
    int broken = 0;
    for (const SpoolLine &line : content.lines) {
        if (!line.text.endsWith('\n'))
            std::abort();
        if (line.batch == 0)
            ++broken;
    }
    if (broken != content.brokenLines)
        std::abort();
    return 0;
}
