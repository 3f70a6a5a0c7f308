/*
 * Plays the statistics plugin and notes what the host asks of it. Sending an event or a report
 * issues a numbered ticket with a counter of its own; isReportFinished() raises that counter and
 * compares it with the scripted threshold.
 */
#include "ScriptedStatisticsPlugin.h"

#include "PluginIds.h"
#include "PluginInfo.h"

namespace {

// Both halves of a ticket are checked on return, so a ticket the host
// altered or mixed up is seen.
const quint64 ticketBatch = Q_UINT64_C(0x5eed0f7e57ab1e00);

} // namespace

QObject *ScriptedStatisticsPlugin::object()
{
    return m_objectGone ? nullptr : this;
}

QUuid ScriptedStatisticsPlugin::id()
{
    return QUuid(PluginIds::statistics);
}

void ScriptedStatisticsPlugin::fillInfo(PluginInfo *info)
{
    info->name = QStringLiteral("scripted statistics");
}

bool ScriptedStatisticsPlugin::setup(IPluginManager *, int *)
{
    return true;
}

void ScriptedStatisticsPlugin::init() {}

void ScriptedStatisticsPlugin::afterInit() {}

bool ScriptedStatisticsPlugin::start()
{
    return true;
}

void ScriptedStatisticsPlugin::shutdown() {}

ReportTicket ScriptedStatisticsPlugin::sendLauncherEvent(const LauncherEventArgs &args)
{
    m_calls.append(QStringLiteral("event:%1").arg(args.event));
    return issueTicket();
}

ReportTicket ScriptedStatisticsPlugin::sendReport()
{
    m_calls.append(QStringLiteral("report"));
    return issueTicket();
}

ReportTicket ScriptedStatisticsPlugin::issueTicket()
{
    // Appended first, so the new size is the serial: the first ticket gets 1 and uses index 0.
    m_askCounts.append(0);
    return ReportTicket{ticketBatch, static_cast<quint64>(m_askCounts.size())};
}

qint32 ScriptedStatisticsPlugin::isReportFinished(const ReportTicket &ticket)
{
    const int index = static_cast<int>(ticket.serial) - 1;
    if (ticket.batch != ticketBatch || index < 0 || index >= m_askCounts.size()) {
        m_calls.append(QStringLiteral("foreign"));
        return 0;
    }
    const int ask = ++m_askCounts[index];
    // A ticket past the end of the script counts as 1, finished at the first ask. With 3 scripted,
    // the first two asks give 0 and later ones 1.
    const int finishedFrom = m_finishedFromAsk.value(index, 1).toInt();
    const qint32 result = (finishedFrom > 0 && ask >= finishedFrom) ? 1 : 0;
    m_calls.append(QStringLiteral("%1:%2").arg(ticket.serial).arg(result));
    return result;
}
