#pragma once

#include <QString>

// The whole command line, program included, as one text for the log: every
// argument read as UTF-8 and followed by " ; ".
QString commandLineText(int argc, char **argv);
