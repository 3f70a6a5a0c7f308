#pragma once

#include "OLauncherExport.h"

#include <QString>

// User-facing texts of the launcher's error codes.
class OLAUNCHER_EXPORT OError
{
public:
    enum Code {
        StartFailed = 1001,
        InstanceNotResponding = 1002,
        ComponentMissing = 1003,
        NetworkUnavailable = 1004,
        DiskFull = 1005,
    };

    // Fills the table in the current UI language.
    static void initErrorMsg();
    // Empty for an unknown code.
    static QString message(int code);
};
