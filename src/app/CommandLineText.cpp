/*
 * Builds the text straight from argv, leaving percent escapes undecoded.
 */
#include "CommandLineText.h"

QString commandLineText(int argc, char **argv)
{
    QString text;
    for (int i = 0; i < argc; ++i)
        text += QString::fromUtf8(argv[i]) + QStringLiteral(" ; ");
    return text;
}
