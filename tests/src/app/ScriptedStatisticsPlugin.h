#pragma once

#include "IBuriedpoint.h"
#include "IPlugin.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

// A statistics plugin whose answers a test scripts per ticket, for the
// orders of answers a timed probe cannot produce reliably. Tests drive it
// through its properties once the host has loaded it:
//   finishedFromAsk  per ticket in issue order, the ask from which on it
//                    counts finished (1 = at once, 0 = never)
//   objectGone       when true, object() answers null from then on
//   calls            what it was asked, in order: "event:<number>",
//                    "report", and "<ticket>:<result>" for isReportFinished
//                    ("foreign" for a ticket it never issued)
class ScriptedStatisticsPlugin : public QObject, public IPlugin, public IBuriedpoint
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IPlugin_iid)
    Q_INTERFACES(IPlugin IBuriedpoint)
    Q_PROPERTY(QVariantList finishedFromAsk MEMBER m_finishedFromAsk)
    Q_PROPERTY(bool objectGone MEMBER m_objectGone)
    Q_PROPERTY(QStringList calls MEMBER m_calls)

public:
    QObject *object() override;
    QUuid id() override;
    void fillInfo(PluginInfo *info) override;
    bool setup(IPluginManager *manager, int *initOrder) override;
    void init() override;
    void afterInit() override;
    bool start() override;
    void shutdown() override;

    ReportTicket sendLauncherEvent(const LauncherEventArgs &args) override;
    qint32 isReportFinished(const ReportTicket &ticket) override;
    ReportTicket sendReport() override;

private:
    ReportTicket issueTicket();

    QVariantList m_finishedFromAsk;
    bool m_objectGone = false;
    QStringList m_calls;
    QList<int> m_askCounts;
};
