#pragma once

#include <QStringList>

// The arguments after the program name, each read as UTF-8 and percent-decoded
// once; a '%' that starts no well-formed escape stays as it is.
QStringList decodedArguments(int argc, char **argv);

// The arguments to start a new launcher with so that its decodedArguments()
// returns `arguments` unchanged. No argument starts with '-', so none becomes
// an option of the new process (Qt's "-platform", "-reverse", or ours), and
// a '%' is escaped so that it is not decoded a second time.
QStringList argumentsForNewLauncher(const QStringList &arguments);
