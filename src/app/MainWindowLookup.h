#pragma once

class IMainWindow;
class IPluginManager;

// The main window plugin's IMainWindow, or null when that plugin is not loaded
// or does not offer the interface.
IMainWindow *findMainWindow(IPluginManager *manager);
