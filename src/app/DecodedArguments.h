#pragma once

#include <QStringList>

// The arguments after the program name, each read as UTF-8 and percent-decoded
// once; a '%' that starts no well-formed escape stays as it is.
QStringList decodedArguments(int argc, char **argv);

