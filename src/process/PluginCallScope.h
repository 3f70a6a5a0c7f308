#pragma once

#include "PluginCalls.h"

#include <QString>

// Where the calls into plugins are written down while they run, so that a
// process that ends inside one can tell whose call it was (safe start keeps
// this record). The process has at most one; calls made before it exists,
// or while it does not note, go unrecorded.
class PluginCallJournal
{
public:
    static PluginCallJournal *ofProcess();

    virtual bool isNoting() const = 0;
    // The library a registered plugin came from; empty when none was.
    virtual QString libraryOf(const QString &pluginId) const = 0;
    // Calls may nest (an event loop inside a call); endCall goes back to the
    // call around it. Only PluginCallScope pairs them.
    virtual void beginCall(const QString &libraryPath, const QString &pluginId,
                           PluginCall call) = 0;
    virtual void endCall() = 0;

protected:
    PluginCallJournal() = default;
    ~PluginCallJournal() = default;
    // The journal this process's calls go to, for the rest of its life.
    static void becomeTheProcessJournal(PluginCallJournal *journal);
};

// The one way to call into a plugin: the call is in the journal for as long
// as the scope lives, so no path out of the call (a return, an early exit
// from the caller) can leave the journal naming it. Only calls made on the
// launcher's main thread are noted; plugin calls happen nowhere else.
class PluginCallScope
{
public:
    // A call into the plugin registered under this identifier; nothing is
    // noted for an identifier no library was registered under.
    PluginCallScope(const QString &pluginId, PluginCall call);
    // A call into a library, with the plugin's identifier when known.
    PluginCallScope(const QString &libraryPath, const QString &pluginId, PluginCall call);
    // The same, noted in this journal rather than the process's own.
    PluginCallScope(PluginCallJournal &journal, const QString &libraryPath,
                    const QString &pluginId, PluginCall call);
    ~PluginCallScope();
    PluginCallScope(const PluginCallScope &) = delete;
    PluginCallScope &operator=(const PluginCallScope &) = delete;

private:
    void begin(PluginCallJournal *journal, const QString &libraryPath, const QString &pluginId,
               PluginCall call);

    PluginCallJournal *m_journal = nullptr;
};
