#pragma once

#include <IBuriedpoint.h>
#include <IPlugin.h>

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>

class CollectorClient;
class SpoolQueue;

// Records launcher events and the game sessions published under
// GameSessionTopic. Each is appended as one JSON line to the spool
// (<data dir>/statistics/spool.jsonl) by the global thread pool; when a
// collector URL is configured the batches are also POSTed to it and leave
// the spool only once the collector has accepted them. A session whose
// launch was recorded but whose close never was, and whose process is gone,
// is recorded as crashed at the next start. What each game's sessions add
// up to is kept beside the spool and published under GameHistoryTopic.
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
    // A spool write still under way is waited for briefly, so a report
    // finishes without a turn of the GUI thread's event loop.
    qint32 isReportFinished(const ReportTicket &ticket) override;
    // The ticket's batch holds whatever earlier sessions or failed sends
    // left in the spool; it is finished once every earlier event is written
    // and, with a collector, the leftovers are accepted.
    ReportTicket sendReport() override;

private:
    enum SpoolState { Pending, Written, Failed };
    struct Batch
    {
        // Set by the spool's thread once the batch's job has run.
        std::shared_ptr<std::atomic<int>> spooled = std::make_shared<std::atomic<int>>(Pending);
        quint64 spoolJob = 0; // 0: no job will ever write it
        bool accepted = false;
        QSet<quint64> spoolBatches; // what acceptance removes from the spool
        bool more = false;          // leftovers that did not fit wait for the next report
    };

    ReportTicket openBatch();
    // Appends the batch's one line; the launch and close events also open
    // and clear the session marker.
    void spoolRecord(quint64 batch, const QByteArray &line, int launcherEvent = -1);
    void recordPreviousCrash();
    void onGameSession(const QVariant &played);
    void readPlayHistory();
    void addToPlayHistory(const QVariant &played);
    void publishPlayHistory() const;
    void onRecordWritten(quint64 batch, bool written, const QByteArray &line);
    void onLeftoversRead(quint64 batch, const QMap<quint64, QByteArray> &spool);
    void onSent(quint64 batch, bool accepted);
    // True when reports go to a collector: one is configured and the
    // player has not turned sending off.
    bool sends() const { return m_collector && m_sending; }
    void readSendingChoice();
    void setSending(bool sending);
    void publishSending() const;

    std::unique_ptr<SpoolQueue> m_spool;    // null when there is nowhere to write
    CollectorClient *m_collector = nullptr; // null: spool only
    QString m_folder;                       // the spool and the session marks
    QString m_session;                      // this launcher session, in every record
    QHash<quint64, Batch> m_batches;
    QSet<quint64> m_unsettled; // spool batches of this session still being written or sent
    quint64 m_nextBatch = 0;
    quint64 m_nextSerial = 0;
    bool m_shutDown = false;
    bool m_started = false;
    bool m_sending = true; // the player's choice, kept in reports.ini
    QVariantMap m_playHistory;
    bool m_playHistoryRead = false;
    QVariantList m_sessionsBeforeHistory; // recorded while it was being read
};
