#pragma once

#include <QStringList>

class PluginManager;

// Tells the statistics plugin how the launcher was started. Does not wait.
void reportLaunch(PluginManager *&manager, const QStringList &arguments);
// Tells the statistics plugin the launcher closes, and gives its reports a
// bounded time to finish.
void reportClose(PluginManager *&manager);
