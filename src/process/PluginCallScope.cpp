#include "PluginCallScope.h"

#include <QCoreApplication>
#include <QThread>

PluginCallScope::PluginCallScope(const QString &pluginId, PluginCall call)
{
    PluginCallJournal &journal = PluginCallJournal::ofProcess();
    begin(journal, journal.libraryOf(pluginId), pluginId, call);
}

PluginCallScope::PluginCallScope(const QString &libraryPath, const QString &pluginId,
                                 PluginCall call)
{
    begin(PluginCallJournal::ofProcess(), libraryPath, pluginId, call);
}

PluginCallScope::PluginCallScope(PluginCallJournal &journal, const QString &libraryPath,
                                 const QString &pluginId, PluginCall call)
{
    begin(journal, libraryPath, pluginId, call);
}

void PluginCallScope::begin(PluginCallJournal &journal, const QString &libraryPath,
                            const QString &pluginId, PluginCall call)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (libraryPath.isEmpty() || !journal.isNoting() ||
        (app && QThread::currentThread() != app->thread()))
        return;
    journal.beginCall(libraryPath, pluginId, call);
    m_journal = &journal;
}

PluginCallScope::~PluginCallScope()
{
    if (m_journal)
        m_journal->endCall();
}
