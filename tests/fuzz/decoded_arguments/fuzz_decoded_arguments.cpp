// decodedArguments over a command line whose arguments are the input's
// NUL-separated pieces.
#include "DecodedArguments.h"
#include "FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<QByteArray> pieces = fuzzBytes(data, size).split('\0');
    pieces.prepend("orvane");
    std::vector<char *> argv;
    for (QByteArray &piece : pieces)
        argv.push_back(piece.data());
    argv.push_back(nullptr);

    const QStringList arguments = decodedArguments(int(pieces.size()), argv.data());
    if (arguments.size() != pieces.size() - 1)
        abort();
    return 0;
}
