#pragma once

#include "OLauncherExport.h"

// The launcher's background agent. Nothing runs in it yet; starting it is
// recorded and logged once.
class OLAUNCHER_EXPORT OAgent
{
public:
    static void startAgent();
    static bool isStarted();
};
