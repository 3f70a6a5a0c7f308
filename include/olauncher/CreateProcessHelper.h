#pragma once

#include "OLauncherExport.h"

#include <QProcessEnvironment>

// Keeps the environment the process was started with, so child processes
// can be launched without the variables the host sets for itself.
class OLAUNCHER_EXPORT CreateProcessHelper
{
public:
    static void setStartingEnv(char **environment);
    static QProcessEnvironment startingEnvironment();
};
