#include "StatisticsPlugin.h"

#include "olauncher/PrivateFile.h"

#include "CollectorClient.h"
#include "EventRecord.h"
#include "PlayHistory.h"
#include "SessionMarker.h"
#include "SpoolFile.h"
#include "SpoolQueue.h"

#include <GameHistoryTopic.h>
#include <GameSessionTopic.h>
#include <PluginIds.h>
#include <PluginInfo.h>
#include <ReportsTopic.h>
#include <SharedDefinitions.h>
#include <olauncher/OEvent.h>
#include <olauncher/OLauncher.h>
#include <olauncher/RuntimePaths.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QUuid>

#include <utility>

namespace {

// Spool writes are local and short; this only guards against a hung disk.
constexpr int spoolDrainTimeoutMs = 3000;
// How long asking whether a report is finished may wait for its spool write:
// no longer than one pause of the host's close wait, which it saves.
constexpr int spoolWriteWaitMs = 100;

// Leftovers of earlier sessions go out in reports of at most this many
// lines and bytes (a line over the bound goes alone), the next one once the
// collector has taken the last.
constexpr int leftoverLinesPerReport = 100;
constexpr int leftoverBytesPerReport = 256 * 1024;

} // namespace

StatisticsPlugin::StatisticsPlugin(QObject *parent)
    : QObject(parent)
    // Batch numbers stay unique across sessions, so leftovers of an earlier
    // session never mix with this one's.
    , m_session(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_nextBatch(quint64(QDateTime::currentMSecsSinceEpoch()) * 1000)
{}

StatisticsPlugin::~StatisticsPlugin() = default;

QObject *StatisticsPlugin::object()
{
    return this;
}

QUuid StatisticsPlugin::id()
{
    return QUuid(PluginIds::statistics);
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
    const QDir folder(QDir(dataDirectory).filePath(QStringLiteral("statistics")));
    const QString spoolPath = folder.filePath(QStringLiteral("spool.jsonl"));
    m_folder = folder.path();
    m_spool = std::make_unique<SpoolQueue>(spoolPath, this);
    readSendingChoice();
    recordPreviousCrash();
    readPlayHistory();
    OEvent::instance()->subscribe(GameSessionTopic::finished, this,
                                  [this](const QVariant &played) { onGameSession(played); });
    OEvent::instance()->subscribe(GameHistoryTopic::request, this,
                                  [this](const QVariant &) { publishPlayHistory(); });
    OEvent::instance()->subscribe(ReportsTopic::setSending, this,
                                  [this](const QVariant &sending) { setSending(sending.toBool()); });
    OEvent::instance()->subscribe(ReportsTopic::request, this,
                                  [this](const QVariant &) { publishSending(); });

    const QUrl collector =
        CollectorClient::collectorUrl(OLConfig(AppConfig::CollectorUrl).toString());
    if (collector.isValid()) {
        m_collector = new CollectorClient(collector, this);
        connect(m_collector, &CollectorClient::sig_sent, this, &StatisticsPlugin::onSent);
    }
    qInfo() << "[STATS] spool:" << spoolPath << "sending:" << sends();
    publishSending();
}

namespace {

// QSettings would wait for ever on a FIFO there, write through a link, and
// wait for ever for a lock file it cannot remove.
QString clearedReportsChoice(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("reports.ini"));
    PrivateFile::clearWay(path);
    PrivateFile::clearWay(path + QStringLiteral(".lock"));
    return path;
}

} // namespace

void StatisticsPlugin::readSendingChoice()
{
    const QSettings choice(clearedReportsChoice(m_folder), QSettings::IniFormat);
    m_sending = choice.value(QStringLiteral("send"), true).toBool();
}

void StatisticsPlugin::setSending(bool sending)
{
    if (m_folder.isEmpty() || sending == m_sending)
        return;
    m_sending = sending;
    QSettings choice(clearedReportsChoice(m_folder), QSettings::IniFormat);
    choice.setValue(QStringLiteral("send"), sending);
    choice.sync();
    if (choice.status() != QSettings::NoError)
        qWarning() << "[STATS] could not keep the choice to send reports in:" << choice.fileName();
    qInfo() << "[STATS] sending reports:" << sending;
    if (m_collector && !sending)
        m_collector->abortAll();
    // What was recorded before sending was turned off goes out now.
    if (sends() && m_started && !m_shutDown)
        sendReport();
    publishSending();
}

void StatisticsPlugin::publishSending() const
{
    OEvent::instance()->publish(ReportsTopic::sending, m_sending);
}

void StatisticsPlugin::afterInit() {}

bool StatisticsPlugin::start()
{
    m_started = true;
    // What earlier sessions could not deliver goes out first.
    if (sends())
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
    spoolRecord(ticket.batch,
                eventRecordLine(args, ticket.batch, m_session, QDateTime::currentDateTimeUtc()),
                args.event);
    return ticket;
}

qint32 StatisticsPlugin::isReportFinished(const ReportTicket &ticket)
{
    const auto found = m_batches.constFind(ticket.batch);
    if (found == m_batches.constEnd())
        return 0;
    if (*found->spooled == Pending && found->spoolJob != 0)
        m_spool->waitForJob(found->spoolJob, spoolWriteWaitMs);
    return *found->spooled == Written && (!sends() || found->accepted) ? 1 : 0;
}

ReportTicket StatisticsPlugin::sendReport()
{
    const ReportTicket ticket = openBatch();
    const quint64 batch = ticket.batch;
    if (!m_spool || m_shutDown)
        return ticket;

    Batch &report = m_batches[batch];
    const std::shared_ptr<std::atomic<int>> spooled = report.spooled;
    if (!sends()) {
        // Queued behind every earlier write: done once they are.
        report.spoolJob = m_spool->post([spooled](SpoolFile &) -> SpoolQueue::Continuation {
            *spooled = Written;
            return {};
        });
        return ticket;
    }
    report.spoolJob =
        m_spool->post([this, batch, spooled](SpoolFile &spool) -> SpoolQueue::Continuation {
            const QMap<quint64, QByteArray> leftovers = spool.readBatches();
            *spooled = Written;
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

void StatisticsPlugin::spoolRecord(quint64 batch, const QByteArray &line, int launcherEvent)
{
    Batch &record = m_batches[batch];
    record.spoolBatches = {batch};
    if (!m_spool || m_shutDown)
        return;

    m_unsettled.insert(batch);
    const std::shared_ptr<std::atomic<int>> spooled = record.spooled;
    const QString folder = m_folder;
    const QString session = m_session;
    // Nothing recorded while sending is off is ever sent: it is not spooled.
    const bool keep = m_sending;
    record.spoolJob = m_spool->post([this, batch, line, launcherEvent, spooled, folder, session,
                                     keep](SpoolFile &spool) -> SpoolQueue::Continuation {
        // Open before its start is recorded: a launcher that dies at any
        // point after that record is found crashed by the next start.
        if (launcherEvent == Launcher_Start_Success && !SessionMarker::markOpen(folder, session))
            qWarning() << "[STATS] could not note the session as open in:" << folder;
        const bool written = !keep || spool.append(line);
        if (!written)
            qWarning() << "[STATS] could not write the spool:" << spool.path();
        if (written && launcherEvent == Launcher_Closed && !SessionMarker::clear(folder, session))
            qWarning() << "[STATS] could not note the session as closed in:" << folder;
        *spooled = written ? Written : Failed;
        return [this, batch, written, line] { onRecordWritten(batch, written, line); };
    });
}

void StatisticsPlugin::recordPreviousCrash()
{
    // With a collector, the crash goes out with the leftovers at start.
    const quint64 batch = m_nextBatch++;
    const QString folder = m_folder;
    const QString session = m_session;
    const bool keep = m_sending;
    m_spool->post([batch, folder, session, keep](SpoolFile &spool) -> SpoolQueue::Continuation {
        const LauncherEventArgs args{Launcher_Crashed, 0, QString()};
        for (const SessionMarker::Ended &crashed : SessionMarker::claimEnded(folder, session)) {
            qWarning() << "[STATS] a session ended without a close:" << crashed.session;
            // The mark goes only once the crash is recorded, and at once after
            // it, so the crash is recorded once.
            const bool recorded =
                !keep || spool.append(eventRecordLine(args, batch, crashed.session,
                                                      QDateTime::currentDateTimeUtc()));
            if (!SessionMarker::settle(folder, crashed, recorded) || !recorded)
                qWarning() << "[STATS] could not record the crash in:" << spool.path();
        }
        return {};
    });
}

void StatisticsPlugin::onGameSession(const QVariant &played)
{
    const quint64 batch = openBatch().batch;
    spoolRecord(batch,
                gameSessionLine(played.toMap(), batch, m_session, QDateTime::currentDateTimeUtc()));
    if (m_playHistoryRead)
        addToPlayHistory(played);
    else
        m_sessionsBeforeHistory.append(played);
}

void StatisticsPlugin::addToPlayHistory(const QVariant &played)
{
    PlayHistory::add(&m_playHistory, played.toMap());
    if (m_shutDown)
        return;
    const QString folder = m_folder;
    const QVariantMap history = m_playHistory;
    m_spool->post([folder, history](SpoolFile &) -> SpoolQueue::Continuation {
        PlayHistory::save(folder, history);
        return {};
    });
    publishPlayHistory();
}

void StatisticsPlugin::readPlayHistory()
{
    // On the spool's thread, before any session of this launcher is
    // appended, so one read from the spool never counts a session twice.
    const QString folder = m_folder;
    m_spool->post([this, folder](SpoolFile &spool) -> SpoolQueue::Continuation {
        const QVariantMap history = PlayHistory::load(folder, spool);
        return [this, history] {
            m_playHistory = history;
            m_playHistoryRead = true;
            const QVariantList waiting = std::exchange(m_sessionsBeforeHistory, QVariantList());
            if (waiting.isEmpty())
                publishPlayHistory();
            for (const QVariant &played : waiting)
                addToPlayHistory(played);
        };
    });
}

void StatisticsPlugin::publishPlayHistory() const
{
    if (m_playHistoryRead)
        OEvent::instance()->publish(GameHistoryTopic::history, m_playHistory);
}

void StatisticsPlugin::onRecordWritten(quint64 batch, bool written, const QByteArray &line)
{
    if (!written) {
        m_unsettled.remove(batch);
        return;
    }
    if (sends() && !m_shutDown)
        m_collector->send(batch, line);
    else
        m_unsettled.remove(batch);
}

void StatisticsPlugin::onLeftoversRead(quint64 batch, const QMap<quint64, QByteArray> &spool)
{
    Batch &report = m_batches[batch];
    QByteArray lines;
    int count = 0;
    for (auto it = spool.constBegin(); it != spool.constEnd(); ++it) {
        if (m_unsettled.contains(it.key()))
            continue; // its own send is under way
        if (count > 0 && (count == leftoverLinesPerReport ||
                          lines.size() + it.value().size() > leftoverBytesPerReport)) {
            report.more = true;
            break;
        }
        report.spoolBatches.insert(it.key());
        lines.append(it.value());
        ++count;
    }
    if (report.spoolBatches.isEmpty()) {
        report.accepted = true; // nothing left to deliver
        return;
    }
    if (m_shutDown || !sends())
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
    // Queued behind the removal, so the next read finds only the rest.
    if (sent.more && sends())
        sendReport();
}
