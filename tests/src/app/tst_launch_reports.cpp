// The launch and close reports against real plugin libraries loaded by the
// real plugin manager from the xplugins/ folder beside this test.

#include "IPlugin.h"
#include "LaunchReports.h"
#include "PluginIds.h"
#include "PluginManager.h"
#include "ProbeFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// How a row sets up the plugin it looks for. WithoutInterface installs a probe under the expected
// identifier that offers some other interface, so finding the plugin is not enough. ObjectGone is
// handled only by withoutStatisticsNothingIsSentOrAwaited, through the scripted plugin's
// objectGone property; launchSource has no branch of its own for it.
enum class Presence { Loaded, WithoutInterface, NotLoaded, ObjectGone };

struct CloseOutcome
{
    // Time spent inside reportClose alone; the setup before it is not counted.
    qint64 elapsedMs = 0;
    bool eventsRan = false; // events queued before the call ran during it
};

// isReportFinished as "<ticket serial>:<result>", the form the scripted
// plugin also uses.
QStringList asksIn(const QList<QJsonObject> &journal)
{
    QStringList asks;
    for (const QJsonObject &entry :
         ProbeFixture::callsNamed(journal, QStringLiteral("isReportFinished")))
        asks.append(QStringLiteral("%1:%2")
                        .arg(entry.value(QStringLiteral("arg")).toInt())
                        .arg(entry.value(QStringLiteral("result")).toInt()));
    return asks;
}

// The second ticket is asked only right after the first one answered
// finished, and every pass starts with the first ticket.
bool asksFollowTicketOrder(const QStringList &asks)
{
    // Example: 1:0 1:1 2:0 1:1 2:1 passes, while 1:0 2:1 fails because ticket 2 was asked after an
    // unfinished ticket 1. An empty list passes, and so does one that stops after 1:1, so callers
    // check the size and the last entries themselves.
    for (int i = 0; i < asks.size(); ++i) {
        const bool second = asks.at(i).startsWith(QLatin1String("2:"));
        const bool afterFinishedFirst = i > 0 && asks.at(i - 1) == QLatin1String("1:1");
        // The inequality catches both mistakes: ticket 2 asked out of turn, and ticket 1 asked
        // again where ticket 2 was due.
        if (second != afterFinishedFirst)
            return false;
    }
    return true;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry a Presence through QVariant. The macro has to stand at
// global scope, hence outside the unnamed namespace, and ahead of the first use as a column type.
Q_DECLARE_METATYPE(Presence)

class LaunchReportsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest runs init and cleanup around every data row, not just around every test function, so
    // each row starts with its own plugin manager.
    void init();
    void cleanup();

    void launchSource_data();
    void launchSource();
    void withoutStatisticsNothingIsSentOrAwaited_data();
    void withoutStatisticsNothingIsSentOrAwaited();
    void finishedReportsEndTheCloseAtOnce();
    void unfinishedReportsAreAwaitedInPauses_data();
    void unfinishedReportsAreAwaitedInPauses();
    void neverFinishedReportEndsTheWaitAtTheLimit();
    void everyPassAsksAgainFromTheFirstTicket_data();
    void everyPassAsksAgainFromTheFirstTicket();

private:
    QString pluginFolder() const;
    QString journalPath() const;
    QString installProbe(const QString &id, const QStringList &offers, QJsonObject config = {});
    QObject *installScriptedStatistics();
    CloseOutcome runReportClose();

    // Lives as long as the test object and removes its folder when destroyed, so the environment
    // folders stay valid for every case.
    QTemporaryDir m_home;
    PluginManager *m_manager = nullptr;
};

void LaunchReportsTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    const QString root = m_home.path();
    // Points the home and XDG variables into the temporary folder before any plugin manager
    // exists, so code that looks its folders up through them does not reach the user's real
    // settings. Each folder is created before its variable names it.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(name);
        QVERIFY(QDir().mkpath(folder));
        qputenv(name, QFile::encodeName(folder));
    }
}

void LaunchReportsTest::init()
{
    QVERIFY(ProbeFixture::resetFolder(pluginFolder()));
    m_manager = new PluginManager(nullptr);
}

void LaunchReportsTest::cleanup()
{
    // Plugins are unloaded while the manager still exists. Plugin objects obtained during a case
    // must not be used after this point.
    m_manager->unloadPlugins();
    delete m_manager;
    m_manager = nullptr;
}

QString LaunchReportsTest::pluginFolder() const
{
    // Built from the executable's folder rather than the working directory, so the result does not
    // depend on where the test is started from.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/xplugins");
}

// One journal for all probes of a case, so it holds their calls in order.
QString LaunchReportsTest::journalPath() const
{
    return pluginFolder() + QStringLiteral("/calls.journal");
}

// Only puts the probe into the folder; it takes part once loadPlugins runs, so every probe of a
// case has to be installed before that. Callers treat an empty result as failure.
QString LaunchReportsTest::installProbe(const QString &id, const QStringList &offers,
                                        QJsonObject config)
{
    // These three keys are written last and replace any the caller passed under the same names.
    // The config was taken by value, so the caller's object stays unchanged.
    config.insert(QStringLiteral("id"), id);
    config.insert(QStringLiteral("offers"), QJsonArray::fromStringList(offers));
    config.insert(QStringLiteral("journal"), journalPath());
    return ProbeFixture::installProbe(pluginFolder(), ProbeFixture::freshLibraryName(), config);
}

// Loads the plugin folder and hands back the scripted plugin's object.
QObject *LaunchReportsTest::installScriptedStatistics()
{
    const QString target = pluginFolder() + QLatin1Char('/') +
                           ProbeFixture::freshLibraryName(QStringLiteral("scripted"));
    // QFile::copy does not overwrite, so an existing target counts as a failure and gives null, as
    // does a statistics plugin the manager cannot find afterwards.
    if (!QFile::copy(QStringLiteral(SCRIPTED_STATISTICS_PATH), target))
        return nullptr;
    // Loads everything in the folder, including probes installed earlier. Cases using this helper
    // therefore do not call loadPlugins themselves.
    m_manager->loadPlugins();
    IPlugin *plugin = m_manager->getPlugin(QUuid(PluginIds::statistics));
    return plugin ? plugin->object() : nullptr;
}

CloseOutcome LaunchReportsTest::runReportClose()
{
    CloseOutcome outcome;
    // Dies with this call, taking a queued call still pending with it.
    QObject witness;
    // A queued call runs only when an event loop delivers it. If the flag is set on return,
    // reportClose processed events, which is how the tests tell a pause from a straight run.
    QMetaObject::invokeMethod(
        &witness, [&outcome] { outcome.eventsRan = true; }, Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    reportClose(m_manager);
    outcome.elapsedMs = clock.elapsed();
    return outcome;
}

void LaunchReportsTest::launchSource_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Presence>("commandLine");
    QTest::addColumn<QString>("optionText");
    QTest::addColumn<QString>("source");
    // How many arguments are examined before the walk ends, counted as the optionText calls in the
    // journal.
    QTest::addColumn<int>("optionTextAsks");

    const QString option = QStringLiteral("--from-engine");
    QTest::newRow("no arguments: the command line is not asked")
        << QStringList() << Presence::Loaded << option << "ovr" << 0;
    QTest::newRow("the option text alone")
        << QStringList{option} << Presence::Loaded << option << "ove" << 1;
    QTest::newRow("the option text inside a longer argument")
        << QStringList{QStringLiteral("orvane://open?flag=--from-engine&x=1")} << Presence::Loaded
        << option << "ove" << 1;
    // The argument is examined, hence one ask, but the comparison is case sensitive and finds no
    // match.
    QTest::newRow("the option text in other letter case")
        << QStringList{QStringLiteral("--FROM-ENGINE")} << Presence::Loaded << option << "other"
        << 1;
    QTest::newRow("no argument holds the option text: every one is examined")
        << QStringList{QStringLiteral("a"), QStringLiteral("--from"), QStringLiteral("engine")}
        << Presence::Loaded << option << "other" << 3;
    // "first" does not match and the option does, giving two asks; the two arguments after it are
    // never examined, although one of them would match too.
    QTest::newRow("the walk stops at the first match")
        << QStringList{QStringLiteral("first"), option, QStringLiteral("x--from-engine"),
                       QStringLiteral("last")}
        << Presence::Loaded << option << "ove" << 2;
    // Every string contains the empty string, so the first argument matches and the second is not
    // examined.
    QTest::newRow("an empty option text matches the first argument")
        << QStringList{QStringLiteral("anything"), option} << Presence::Loaded << QString() << "ove"
        << 1;
    QTest::newRow("an empty option text matches an empty argument")
        << QStringList{QString()} << Presence::Loaded << QString() << "ove" << 1;
    QTest::newRow("no command-line plugin")
        << QStringList{option} << Presence::NotLoaded << option << "other" << 0;
    QTest::newRow("a command-line plugin without the interface")
        << QStringList{option} << Presence::WithoutInterface << option << "other" << 0;
}

void LaunchReportsTest::launchSource()
{
    QFETCH(QStringList, arguments);
    QFETCH(Presence, commandLine);
    QFETCH(QString, optionText);
    QFETCH(QString, source);
    QFETCH(int, optionTextAsks);

    // Statistics is present in every row, so the source text can always be read from the journaled
    // event; only the command-line side varies.
    QVERIFY(!installProbe(PluginIds::statistics, {QStringLiteral("IBuriedpoint")}).isEmpty());
    if (commandLine != Presence::NotLoaded) {
        // The probe without the interface keeps the command-line identifier but offers
        // IMainWindow, so the lookup by identifier succeeds and the one by interface does not.
        const QStringList offers = commandLine == Presence::Loaded
                                       ? QStringList{QStringLiteral("ICommandLine")}
                                       : QStringList{QStringLiteral("IMainWindow")};
        QVERIFY(!installProbe(PluginIds::commandLine, offers,
                              {{QStringLiteral("optionText"), optionText}})
                     .isEmpty());
    }
    m_manager->loadPlugins();

    reportLaunch(m_manager, arguments);

    const QList<QJsonObject> journal = ProbeFixture::readJournal(journalPath());
    const QList<QJsonObject> asks = ProbeFixture::callsNamed(journal, QStringLiteral("optionText"));
    QCOMPARE(asks.size(), optionTextAsks);
    for (const QJsonObject &ask : asks)
        QCOMPARE(ask.value(QStringLiteral("arg")).toInt(), 1);

    // One launch event, after every question, and no waiting for it.
    const QList<QJsonObject> events =
        ProbeFixture::callsNamed(journal, QStringLiteral("sendLauncherEvent"));
    // Also guards first() below, since a failed QCOMPARE leaves the function.
    QCOMPARE(events.size(), 1);
    const QJsonObject event = events.first().value(QStringLiteral("arg")).toObject();
    QCOMPARE(event.value(QStringLiteral("event")).toInt(), 0);
    QCOMPARE(event.value(QStringLiteral("text")).toString(), source);
    // All probes share one journal in call order, so the event being last proves that every
    // optionText question came before it.
    QCOMPARE(ProbeFixture::callsOf(journal).last(), QStringLiteral("sendLauncherEvent"));
    QVERIFY(ProbeFixture::callsNamed(journal, QStringLiteral("sendReport")).isEmpty());
    QVERIFY(ProbeFixture::callsNamed(journal, QStringLiteral("isReportFinished")).isEmpty());
}

void LaunchReportsTest::withoutStatisticsNothingIsSentOrAwaited_data()
{
    QTest::addColumn<Presence>("statistics");

    QTest::newRow("not loaded") << Presence::NotLoaded;
    QTest::newRow("without the interface") << Presence::WithoutInterface;
    QTest::newRow("object gone") << Presence::ObjectGone;
}

void LaunchReportsTest::withoutStatisticsNothingIsSentOrAwaited()
{
    QFETCH(Presence, statistics);

    // Offers statistics too, but under another plugin's identifier.
    QVERIFY(!installProbe(PluginIds::commandLine,
                          {QStringLiteral("ICommandLine"), QStringLiteral("IBuriedpoint")},
                          {{QStringLiteral("ticketDelayMs"), -1}})
                 .isEmpty());
    // The object belongs to the plugin, not to the test; QPointer turns null if it is destroyed
    // meanwhile.
    QPointer<QObject> scripted;
    if (statistics == Presence::ObjectGone) {
        scripted = installScriptedStatistics();
        QVERIFY(scripted);
        // setProperty returns true only for a property the class declares, so this also catches a
        // misspelt or missing one.
        QVERIFY(scripted->setProperty("objectGone", true));
    } else {
        if (statistics == Presence::WithoutInterface)
            QVERIFY(
                !installProbe(PluginIds::statistics, {QStringLiteral("ICommandLine")}).isEmpty());
        m_manager->loadPlugins();
    }

    reportLaunch(m_manager, {QStringLiteral("--x")});
    const CloseOutcome outcome = runReportClose();

    QVERIFY2(!outcome.eventsRan, "the close report paused without a statistics plugin");
    const QList<QJsonObject> journal = ProbeFixture::readJournal(journalPath());
    for (const char *call : {"sendLauncherEvent", "sendReport", "isReportFinished"})
        QVERIFY2(ProbeFixture::callsNamed(journal, QLatin1String(call)).isEmpty(), call);
    // The scripted plugin records its calls in this property instead of the journal, so it needs
    // its own check.
    if (scripted)
        QCOMPARE(scripted->property("calls").toStringList(), QStringList());
}

void LaunchReportsTest::finishedReportsEndTheCloseAtOnce()
{
    QVERIFY(!installProbe(PluginIds::statistics, {QStringLiteral("IBuriedpoint")},
                          {{QStringLiteral("ticketDelayMs"), 0}})
                 .isEmpty());
    m_manager->loadPlugins();

    const CloseOutcome outcome = runReportClose();

    QVERIFY2(!outcome.eventsRan, "the close report paused though both reports were finished");
    const QList<QJsonObject> journal = ProbeFixture::readJournal(journalPath());
    // The whole sequence is compared, so an extra question or a second pass would fail as well.
    // Both tickets are asked once, in a single pass.
    QCOMPARE(ProbeFixture::callsOf(journal),
             (QStringList{QStringLiteral("fillInfo"), QStringLiteral("sendLauncherEvent"),
                          QStringLiteral("sendReport"), QStringLiteral("isReportFinished"),
                          QStringLiteral("isReportFinished")}));
    const QJsonObject event = ProbeFixture::callsNamed(journal, QStringLiteral("sendLauncherEvent"))
                                  .first()
                                  .value(QStringLiteral("arg"))
                                  .toObject();
    QCOMPARE(event.value(QStringLiteral("event")).toInt(), 2);
    QCOMPARE(event.value(QStringLiteral("text")).toString(), QString());
    // The close event's ticket first, then the report's.
    QCOMPARE(asksIn(journal), (QStringList{QStringLiteral("1:1"), QStringLiteral("2:1")}));
}

void LaunchReportsTest::unfinishedReportsAreAwaitedInPauses_data()
{
    QTest::addColumn<int>("ticketDelayMs");
    QTest::addColumn<bool>("finishViaQueuedWork");

    // Even with no delay the ticket cannot finish until queued work runs, so the first ask still
    // answers unfinished and the close has to process events while it waits.
    QTest::newRow("finished by queued work at once") << 0 << true;
    QTest::newRow("finished by queued work after 300 ms") << 300 << true;
    QTest::newRow("finished after 300 ms") << 300 << false;
}

void LaunchReportsTest::unfinishedReportsAreAwaitedInPauses()
{
    QFETCH(int, ticketDelayMs);
    QFETCH(bool, finishViaQueuedWork);

    QVERIFY(!installProbe(PluginIds::statistics, {QStringLiteral("IBuriedpoint")},
                          {{QStringLiteral("ticketDelayMs"), ticketDelayMs},
                           {QStringLiteral("finishViaQueuedWork"), finishViaQueuedWork}})
                 .isEmpty());
    m_manager->loadPlugins();

    const CloseOutcome outcome = runReportClose();

    QVERIFY(outcome.eventsRan);
    // Staying under the 2000 ms limit shows that the finished reports ended the wait, not the
    // limit.
    QVERIFY2(outcome.elapsedMs < 2000, qPrintable(QString::number(outcome.elapsedMs)));
    const QStringList asks = asksIn(ProbeFixture::readJournal(journalPath()));
    // The shortest valid run is 1:0, 1:1, 2:1. The check also keeps first() and mid() below within
    // the list.
    QVERIFY2(asks.size() >= 3, qPrintable(asks.join(QLatin1Char(' '))));
    QCOMPARE(asks.first(), QStringLiteral("1:0"));
    QCOMPARE(asks.mid(asks.size() - 2),
             (QStringList{QStringLiteral("1:1"), QStringLiteral("2:1")}));
    QVERIFY2(asksFollowTicketOrder(asks), qPrintable(asks.join(QLatin1Char(' '))));
}

void LaunchReportsTest::neverFinishedReportEndsTheWaitAtTheLimit()
{
    QVERIFY(!installProbe(PluginIds::statistics, {QStringLiteral("IBuriedpoint")},
                          {{QStringLiteral("ticketDelayMs"), -1}})
                 .isEmpty());
    m_manager->loadPlugins();

    const CloseOutcome outcome = runReportClose();

    // The limit is 2000 ms; the last pause may run on past it. The upper
    // bound only says the wait ends, with room for a loaded machine and the
    // sanitizer build.
    QVERIFY2(outcome.elapsedMs >= 2000, qPrintable(QString::number(outcome.elapsedMs)));
    QVERIFY2(outcome.elapsedMs < 10000, qPrintable(QString::number(outcome.elapsedMs)));
    const QStringList asks = asksIn(ProbeFixture::readJournal(journalPath()));
    // One ask before a pause and at least one after it, so the wait did poll.
    QVERIFY2(asks.size() >= 2, qPrintable(asks.join(QLatin1Char(' '))));
    // Every ask concerns ticket 1 and answers unfinished, which means ticket 2 was never reached.
    QCOMPARE(asks.count(QStringLiteral("1:0")), asks.size());
}

void LaunchReportsTest::everyPassAsksAgainFromTheFirstTicket_data()
{
    // For each ticket, the number of the ask from which it answers finished; 1 means from the
    // first ask on.
    QTest::addColumn<QVariantList>("finishedFromAsk");
    QTest::addColumn<QStringList>("asks");

    // Ticket 1 is the close event's, ticket 2 the report's.
    QTest::newRow("first ticket unfinished for two passes")
        << QVariantList{3, 1} << QStringList{"1:0", "1:0", "1:1", "2:1"};
    QTest::newRow("second ticket unfinished for two passes")
        << QVariantList{1, 3} << QStringList{"1:1", "2:0", "1:1", "2:0", "1:1", "2:1"};
    // Pass one stops at 1:0. Pass two gets 1:1, then ticket 2's first ask gives 2:0. Pass three
    // asks ticket 1 again although it had already finished, then gets 2:1.
    QTest::newRow("each ticket unfinished once")
        << QVariantList{2, 2} << QStringList{"1:0", "1:1", "2:0", "1:1", "2:1"};
    QTest::newRow("both finished at once") << QVariantList{1, 1} << QStringList{"1:1", "2:1"};
}

void LaunchReportsTest::everyPassAsksAgainFromTheFirstTicket()
{
    QFETCH(QVariantList, finishedFromAsk);
    QFETCH(QStringList, asks);

    QObject *scripted = installScriptedStatistics();
    QVERIFY(scripted);
    // Has to be set after loading, when the object exists, and before the close starts asking.
    QVERIFY(scripted->setProperty("finishedFromAsk", finishedFromAsk));

    const CloseOutcome outcome = runReportClose();

    // Both tickets come back exactly as issued, else they read "foreign".
    QCOMPARE(scripted->property("calls").toStringList(),
             QStringList({QStringLiteral("event:2"), QStringLiteral("report")}) + asks);
    // A pause between passes, none after the last.
    QCOMPARE(outcome.eventsRan, asks.size() > 2);
}

// Creates a QCoreApplication without any GUI, so no display is needed. The plugin folder path and
// the queued calls both rely on that application object.
QTEST_GUILESS_MAIN(LaunchReportsTest)
#include "tst_launch_reports.moc"
