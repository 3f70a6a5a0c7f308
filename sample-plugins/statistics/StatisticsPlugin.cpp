#include "StatisticsPlugin.h"

#include "CollectorClient.h"
#include "EventRecord.h"
#include "SpoolFile.h"
#include "SpoolQueue.h"

#include <PluginInfo.h>
#include <olauncher/OLauncher.h>
#include <olauncher/RuntimePaths.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>

namespace {

// Spool writes are local and short; this only guards against a hung disk.
constexpr int spoolDrainTimeoutMs = 3000;

} // namespace

StatisticsPlugin::StatisticsPlugin(QObject *parent)
    : QObject(parent)
    // Batch numbers stay unique across sessions, so leftovers of an earlier
    // session never mix with this one's.
    , m_nextBatch(quint64(QDateTime::currentMSecsSinceEpoch()) * 1000)
{}

StatisticsPlugin::~StatisticsPlugin() = default;

QObject *StatisticsPlugin::object()
{
    return this;
}

QUuid StatisticsPlugin::id()
{
    return QUuid(QStringLiteral("{d648d6aa-6bfa-42fb-a488-27c34bedd784}"));
}

void StatisticsPlugin::fillInfo(PluginInfo *info)
{
    info->name = QStringLiteral("Statistics");
    info->version = QStringLiteral("1.0.0");
    info->vendor = QStringLiteral("Orvane");
    info->description = QStringLiteral("Spools launcher events and sends them to the collector");
}

bool StatisticsPlugin::setup(IPluginManager *, int *)
{
    return true;
}

void StatisticsPlugin::init()
{
    const QString dataDirectory = RuntimePaths::dataDirectory();
    if (dataDirectory.isEmpty()) {
        qWarning() << "[STATS] no data folder, events are not recorded";
        return;
    }
    const QString spoolPath =
        QDir(dataDirectory).filePath(QStringLiteral("statistics/spool.jsonl"));
    m_spool = std::make_unique<SpoolQueue>(spoolPath, this);

    const QUrl collector =
        CollectorClient::collectorUrl(OLConfig(AppConfig::CollectorUrl).toString());
    if (collector.isValid()) {
        m_collector = new CollectorClient(collector, this);
        connect(m_collector, &CollectorClient::sig_sent, this, &StatisticsPlugin::onSent);
    }
    qInfo() << "[STATS] spool:" << spoolPath;
}

void StatisticsPlugin::afterInit() {}

bool StatisticsPlugin::start()
{
    // What earlier sessions could not deliver goes out first.
    if (m_collector)
        sendReport();
    return true;
}

void StatisticsPlugin::shutdown()
{
    m_shutDown = true;
    // Unsent batches stay in the spool for the next session.
    if (m_collector)
        m_collector->abortAll();
    if (m_spool && !m_spool->waitForIdle(spoolDrainTimeoutMs))
        qWarning() << "[STATS] spool still busy at shutdown:" << m_spool->spoolPath();
}

ReportTicket StatisticsPlugin::sendLauncherEvent(const LauncherEventArgs &args)
{
    const ReportTicket ticket = openBatch();
    const quint64 batch = ticket.batch;
    m_batches[batch].spoolBatches = {batch};
    if (!m_spool || m_shutDown)
        return ticket;

    m_unsettled.insert(batch);
    const QByteArray line = eventRecordLine(args, batch, QDateTime::currentDateTimeUtc());
    m_spool->post([this, batch, line](SpoolFile &spool) -> SpoolQueue::Continuation {
        const bool written = spool.append(line);
        return [this, batch, written, line] { onEventWritten(batch, written, line); };
    });
    return ticket;
}

qint32 StatisticsPlugin::isReportFinished(const ReportTicket &ticket)
{
    const auto found = m_batches.constFind(ticket.batch);
    if (found == m_batches.constEnd())
        return 0;
    return found->written && (!m_collector || found->accepted) ? 1 : 0;
}

ReportTicket StatisticsPlugin::sendReport()
{
    const ReportTicket ticket = openBatch();
    const quint64 batch = ticket.batch;
    if (!m_spool || m_shutDown)
        return ticket;

    if (!m_collector) {
        // Queued behind every earlier write: done once they are.
        m_spool->post([this, batch](SpoolFile &) -> SpoolQueue::Continuation {
            return [this, batch] { m_batches[batch].written = true; };
        });
        return ticket;
    }
    m_spool->post([this, batch](SpoolFile &spool) -> SpoolQueue::Continuation {
        const QMap<quint64, QByteArray> leftovers = spool.readBatches();
        return [this, batch, leftovers] { onLeftoversRead(batch, leftovers); };
    });
    return ticket;
}

ReportTicket StatisticsPlugin::openBatch()
{
    const ReportTicket ticket{m_nextBatch++, m_nextSerial++};
    m_batches.insert(ticket.batch, Batch());
    return ticket;
}

void StatisticsPlugin::onEventWritten(quint64 batch, bool written, const QByteArray &line)
{
    if (!written) {
        qWarning() << "[STATS] could not write the spool:" << m_spool->spoolPath();
        m_unsettled.remove(batch);
        return;
    }
    m_batches[batch].written = true;
    if (m_collector && !m_shutDown)
        m_collector->send(batch, line);
    else
        m_unsettled.remove(batch);
}

void StatisticsPlugin::onLeftoversRead(quint64 batch, const QMap<quint64, QByteArray> &spool)
{
    Batch &report = m_batches[batch];
    report.written = true;

    QByteArray lines;
    for (auto it = spool.constBegin(); it != spool.constEnd(); ++it) {
        if (m_unsettled.contains(it.key()))
            continue; // its own send is under way
        report.spoolBatches.insert(it.key());
        lines.append(it.value());
    }
    if (report.spoolBatches.isEmpty()) {
        report.accepted = true; // nothing left to deliver
        return;
    }
    if (m_shutDown)
        return;
    m_unsettled.unite(report.spoolBatches);
    m_collector->send(batch, lines);
}

void StatisticsPlugin::onSent(quint64 batch, bool accepted)
{
    Batch &sent = m_batches[batch];
    m_unsettled.subtract(sent.spoolBatches);
    if (!accepted || m_shutDown)
        return;
    sent.accepted = true;
    const QSet<quint64> delivered = sent.spoolBatches;
    m_spool->post([delivered](SpoolFile &spool) -> SpoolQueue::Continuation {
        if (!spool.removeBatches(delivered))
            qWarning() << "[STATS] could not drop delivered batches from:" << spool.path();
        return {};
    });
}
