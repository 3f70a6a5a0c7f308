#pragma once

#include "OLauncherExport.h"

class ICommandLine;
class IMainWindow;
class IPluginManager;

namespace Plugin {
// Keeps the plugin manager for the accessors below.
OLAUNCHER_EXPORT void InitConnections(IPluginManager *manager);
// The main window plugin's interface; never null: without that plugin a
// built-in stand-in logs the first call and does nothing.
OLAUNCHER_EXPORT IMainWindow *MainWindowPlugin();
} // namespace Plugin

// The command-line plugin's interface; never null, like MainWindowPlugin().
OLAUNCHER_EXPORT ICommandLine *iCommandLine();
// False when iCommandLine() is the stand-in: no plugin handles command lines.
OLAUNCHER_EXPORT bool commandLinePluginConnected();
