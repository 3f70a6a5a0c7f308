#pragma once

#include "OLauncherExport.h"

#include <QString>

// User-facing texts of the launcher's error codes.
class OLAUNCHER_EXPORT OError
{
public:
    static void initErrorMsg();
    // Empty for an unknown code.
    static QString message(int code);
};
