#pragma once

#include "OLauncherExport.h"

#include <QString>

// Chooses the UI language (configuration value, else the system locale) and
// installs the matching translation from translations/ next to the executable.
class OLAUNCHER_EXPORT Language
{
public:
    static Language *instance();
    void init();
    QString language() const;

private:
    Language() = default;
};
