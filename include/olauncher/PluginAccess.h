#pragma once

#include "OLauncherExport.h"

class ICommandLine;
class IMainWindow;
class IPlugin;
class IPluginManager;

namespace Plugin {
// Finds the main-window and command-line plugins among the manager's
// plugins, once, for the accessors below. A null manager connects nothing.
OLAUNCHER_EXPORT void InitConnections(IPluginManager *manager);
// The plugin leaves service (it declined, start-up stopped before it, or its
// shutdown begins): the accessors no longer hand it out.
OLAUNCHER_EXPORT void DisconnectPlugin(IPlugin *plugin);
// The main window plugin's interface; never null: without that plugin a
// built-in stand-in logs the first call and does nothing.
OLAUNCHER_EXPORT IMainWindow *MainWindowPlugin();
} // namespace Plugin

// The command-line plugin's interface; never null, like MainWindowPlugin().
OLAUNCHER_EXPORT ICommandLine *iCommandLine();
// False when iCommandLine() is the stand-in: no plugin handles command lines.
OLAUNCHER_EXPORT bool commandLinePluginConnected();
