#pragma once

#include "IBuriedpoint.h"
#include "ICommandLine.h"
#include "IMainWindow.h"
#include "IPlugin.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

// A test plugin whose every answer comes from "<its library file>.json" and
// which appends every call it receives to a journal. ProbeFixture.h tells
// the configuration keys and the journal format.
//
// Which interfaces it offers is decided at run time, so the casting is done
// here by hand instead of by Q_INTERFACES; ProbePluginRoot below carries the
// meta-object and the plugin metadata.
class ProbePlugin : public QObject,
                    public IPlugin,
                    public IMainWindow,
                    public ICommandLine,
                    public IBuriedpoint
{
public:
    ProbePlugin();
    ~ProbePlugin() override;

    void *qt_metacast(const char *className) override;

    QObject *object() override;
    QUuid id() override;
    void fillInfo(PluginInfo *info) override;
    bool setup(IPluginManager *manager, int *initOrder) override;
    void init() override;
    void afterInit() override;
    bool start() override;
    void shutdown() override;

    void prepareStartup(bool firstRun) override;
    void onQuitRequested() override;
    void onHostReady() override;

    void handleCommandLine(const QString &commandLine) override;
    QString optionText(int option) override;

    ReportTicket sendLauncherEvent(const LauncherEventArgs &args) override;
    qint32 isReportFinished(const ReportTicket &ticket) override;
    ReportTicket sendReport() override;

private:
    void readConfig();
    // Ends the process in the configured way when `call` is "failIn".
    void failIfConfigured(const QString &call) const;
    void fail(const QString &call) const;
    bool journalHoldsStartOfAnotherRun() const;
    void record(const QString &call, const QJsonValue &arg = QJsonValue(),
                const QJsonObject &extra = QJsonObject()) const;
    void lookUp(const QString &id);
    // Notes whether the runtime's accessors hand out the main-window and
    // command-line plugins, and whether the manager still has them.
    void askAccessors();
    void scheduleExit(int afterMs, int code);
    void exitWhenFileExists(const QString &path, int code);
    ReportTicket issueTicket();

    QString m_libraryPath;
    QString m_journalPath;
    QJsonObject m_config;
    QStringList m_offers;
    bool m_setupDone = false;
    IPluginManager *m_manager = nullptr;
    // The role plugins' interfaces as the manager gave them at setup.
    IMainWindow *m_roleWindow = nullptr;
    ICommandLine *m_roleCommandLine = nullptr;
    QPointer<QWidget> m_widget;
    quint64 m_lastSerial = 0;
    QHash<quint64, QElapsedTimer> m_ticketClocks;
    QSet<quint64> m_ticketsDoneByQueuedWork;
};

// The interface identifier the probe answers as IPlugin and declares in
// its metadata; a variant is built for another one.
#ifndef PROBE_IPLUGIN_IID
#define PROBE_IPLUGIN_IID IPlugin_iid
#endif
// The identifier its metadata declares; a variant declares another one
// while its object still answers IPlugin's.
#ifndef PROBE_METADATA_IID
#define PROBE_METADATA_IID PROBE_IPLUGIN_IID
#endif
#ifndef PROBE_METADATA_FILE
#define PROBE_METADATA_FILE "probe.json"
#endif

// The instance QPluginLoader creates: the meta-object and plugin metadata
// only, so qt_metacast falls through to ProbePlugin's filter.
class ProbePluginRoot : public ProbePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PROBE_METADATA_IID FILE PROBE_METADATA_FILE)
};
