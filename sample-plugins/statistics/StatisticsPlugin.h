#pragma once

#include <IBuriedpoint.h>
#include <IPlugin.h>

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>

#include <memory>

class CollectorClient;
class SpoolQueue;

// Records launcher events. Each event is appended as one JSON line to the
// spool (<data dir>/statistics/spool.jsonl) by the global thread pool; when
// a collector URL is configured the batches are also POSTed to it and leave
// the spool only once the collector has accepted them.
class StatisticsPlugin : public QObject, public IPlugin, public IBuriedpoint
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IPlugin_iid FILE "statistics.json")
    Q_INTERFACES(IPlugin IBuriedpoint)

public:
    explicit StatisticsPlugin(QObject *parent = nullptr);
    ~StatisticsPlugin() override;

    QObject *object() override;
    QUuid id() override;
    void fillInfo(PluginInfo *info) override;
    bool setup(IPluginManager *manager, int *initOrder) override;
    void init() override;
    void afterInit() override;
    bool start() override;
    void shutdown() override;

    // The ticket's batch holds this one event.
    ReportTicket sendLauncherEvent(const LauncherEventArgs &args) override;
    // Nonzero once the batch is in the spool and, with a collector, accepted.
    qint32 isReportFinished(const ReportTicket &ticket) override;
    // The ticket's batch holds whatever earlier sessions or failed sends
    // left in the spool; it is finished once every earlier event is written
    // and, with a collector, the leftovers are accepted.
    ReportTicket sendReport() override;

private:
    struct Batch
    {
        bool written = false;
        bool accepted = false;
        QSet<quint64> spoolBatches; // what acceptance removes from the spool
    };

    ReportTicket openBatch();
    void onEventWritten(quint64 batch, bool written, const QByteArray &line);
    void onLeftoversRead(quint64 batch, const QMap<quint64, QByteArray> &spool);
    void onSent(quint64 batch, bool accepted);

    std::unique_ptr<SpoolQueue> m_spool;    // null when there is nowhere to write
    CollectorClient *m_collector = nullptr; // null: spool only
    QHash<quint64, Batch> m_batches;
    QSet<quint64> m_unsettled; // spool batches of this session still being written or sent
    quint64 m_nextBatch = 0;
    quint64 m_nextSerial = 0;
    bool m_shutDown = false;
};
