#include "LaunchReports.h"

#include "IBuriedpoint.h"
#include "ICommandLine.h"
#include "PluginIds.h"
#include "PluginInterface.h"
#include "PluginManager.h"
#include "PluginCallScope.h"
#include "SharedDefinitions.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>

namespace {

// The command-line plugin's option that marks a launch by the engine.
const int engineLaunchOption = 1;

// The statistics plugin gets this long to finish the close reports, checked
// between pauses so its queued work on this thread can run meanwhile.
const qint64 closeWaitLimitMs = 2000;
const int closeWaitPauseMs = 100;

IBuriedpoint *statisticsPlugin(PluginManager *manager)
{
    return pluginInterface<IBuriedpoint>(manager, PluginIds::statistics);
}

ICommandLine *commandLinePlugin(PluginManager *manager)
{
    return pluginInterface<ICommandLine>(manager, PluginIds::commandLine);
}

// "ovr": started bare; "ove": started by the engine, which passes the
// command-line plugin's option text; "other": anything else.
QString launchSource(PluginManager *manager, const QStringList &arguments)
{
    if (arguments.isEmpty())
        return QStringLiteral("ovr");
    if (ICommandLine *commandLine = commandLinePlugin(manager)) {
        for (const QString &argument : arguments) {
            // Asked anew for every argument: the plugin owns the text.
            const PluginCallScope call(PluginIds::commandLine, PluginCall::OptionText);
            const QString option = commandLine->optionText(engineLaunchOption);
            if (argument.indexOf(option, 0, Qt::CaseSensitive) != -1)
                return QStringLiteral("ove");
        }
    }
    return QStringLiteral("other");
}

bool allReportsFinished(IBuriedpoint *statistics, const QList<ReportTicket> &tickets)
{
    for (const ReportTicket &ticket : tickets) {
        const PluginCallScope call(PluginIds::statistics, PluginCall::IsReportFinished);
        if (statistics->isReportFinished(ticket) == 0)
            return false;
    }
    return true;
}

void waitForReports(IBuriedpoint *statistics, const QList<ReportTicket> &tickets)
{
    QEventLoop pause;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < closeWaitLimitMs) {
        if (allReportsFinished(statistics, tickets))
            return;
        QTimer::singleShot(closeWaitPauseMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

} // namespace

void reportLaunch(PluginManager *&manager, const QStringList &arguments)
{
    const LauncherEventArgs launched{Launcher_Start_Success, 0, launchSource(manager, arguments)};
    if (IBuriedpoint *statistics = statisticsPlugin(manager)) {
        const PluginCallScope call(PluginIds::statistics, PluginCall::SendLauncherEvent);
        statistics->sendLauncherEvent(launched);
    }
}

void reportClose(PluginManager *&manager)
{
    IBuriedpoint *statistics = statisticsPlugin(manager);
    if (!statistics)
        return;
    const LauncherEventArgs closed{Launcher_Closed, 0, QString()};
    QList<ReportTicket> tickets;
    {
        const PluginCallScope call(PluginIds::statistics, PluginCall::SendLauncherEvent);
        tickets.append(statistics->sendLauncherEvent(closed));
    }
    {
        const PluginCallScope call(PluginIds::statistics, PluginCall::SendReport);
        tickets.append(statistics->sendReport());
    }
    waitForReports(statistics, tickets);
}
