#pragma once

#include "PluginCallJournal.h"
#include "PluginCalls.h"

#include <QString>

// The one way to call into a plugin: the call is in the journal for as long
// as the scope lives, so no path out of the call (a return, an early exit
// from the caller) can leave the journal naming it. Only calls made on the
// launcher's main thread are noted; plugin calls happen nowhere else.
class PluginCallScope
{
public:
    // A call into the plugin registered under this identifier, noted in the
    // process's journal; nothing is noted for an identifier no library was
    // registered under.
    PluginCallScope(const QString &pluginId, PluginCall call);
    // A call into a library, with the plugin's identifier when known, noted
    // in the process's journal.
    PluginCallScope(const QString &libraryPath, const QString &pluginId, PluginCall call);
    // The same, noted in this journal rather than the process's own.
    PluginCallScope(PluginCallJournal &journal, const QString &libraryPath,
                    const QString &pluginId, PluginCall call);
    ~PluginCallScope();
    PluginCallScope(const PluginCallScope &) = delete;
    PluginCallScope &operator=(const PluginCallScope &) = delete;

private:
    void begin(PluginCallJournal &journal, const QString &libraryPath, const QString &pluginId,
               PluginCall call);

    PluginCallJournal *m_journal = nullptr;
};
