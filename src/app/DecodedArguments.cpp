/*
 * Passes each argument after argv[0] through percentDecoded, so "%2520" ends as "%20".
 */
#include "DecodedArguments.h"

#include "olauncher/PercentDecoding.h"

QStringList decodedArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(percentDecoded(QString::fromUtf8(argv[i]).toUtf8()));
    return arguments;
}

