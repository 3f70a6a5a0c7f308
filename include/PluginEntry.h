#pragma once

class IPlugin;
class QPluginLoader;
struct PluginInfo;

// One plugin in the host's table. The record owns nothing; the plugin
// manager frees info and deletes loader when it retires the entry.
struct PluginEntry
{
    IPlugin *plugin = nullptr;
    PluginInfo *info = nullptr;
    QPluginLoader *loader = nullptr;
};

static_assert(sizeof(PluginEntry) == 3 * sizeof(void *), "PluginEntry is three pointers");
