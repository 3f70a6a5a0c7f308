#include "DecodedArguments.h"

#include <QUrl>

QStringList decodedArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QUrl::fromPercentEncoding(QString::fromUtf8(argv[i]).toUtf8()));
    return arguments;
}
