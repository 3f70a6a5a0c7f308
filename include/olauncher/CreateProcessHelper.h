#pragma once

#include "OLauncherExport.h"

#include <QProcessEnvironment>

// Keeps the environment the process was started with, so child processes
// can be launched without the variables the host sets for itself.
class OLAUNCHER_EXPORT CreateProcessHelper
{
public:
    // Copies the "NAME=value" entries of the block, which ends with a null.
    static void setStartingEnv(char **environment);
    // The recorded environment; the current one if none was recorded.
    static QProcessEnvironment startingEnvironment();
};
