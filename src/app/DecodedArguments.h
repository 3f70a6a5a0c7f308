#pragma once

#include <QStringList>

// The arguments after the program name, each read as UTF-8 and percent-decoded.
QStringList decodedArguments(int argc, char **argv);
