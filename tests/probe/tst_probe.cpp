// The probe is what every host test trusts to report the truth, so its own
// configuration handling is checked here, loaded the way the host loads it.

#include "IBuriedpoint.h"
#include "ICommandLine.h"
#include "IMainWindow.h"
#include "IPlugin.h"
#include "ProbeFixture.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QtTest>

using ProbeFixture::Library;

// Qt Test runs init() before every test function and every data row, so each starts with an empty
// directory of its own. A test loads one probe, calls it through its interfaces and then compares
// its answers, and in some tests its journal, with the configuration it was given.
class ProbeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void offersConfiguredInterfaces_data();
    void offersConfiguredInterfaces();
    void journalsCallsWithTheirArguments();
    void ticketsFinishAsConfigured_data();
    void ticketsFinishAsConfigured();
    void laterRunsOverlayAppliesAfterAStartOfAnotherProcess_data();
    void laterRunsOverlayAppliesAfterAStartOfAnotherProcess();
    void notQtPluginDoesNotLoadAsPlugin();

private:
    // Returns null when the installation fails or the library is no Qt plugin. The caller deletes
    // the probe. As a side effect m_libraryPath is set, from which the tests derive the journal's
    // path.
    QObject *loadProbe(const QJsonObject &config, Library library = Library::Probe);

    QScopedPointer<QTemporaryDir> m_dir;
    QString m_libraryPath;
};

void ProbeTest::init()
{
    // Resetting also destroys the previous QTemporaryDir, which by default removes its directory.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

QObject *ProbeTest::loadProbe(const QJsonObject &config, Library library)
{
    m_libraryPath = ProbeFixture::installProbe(m_dir->path(), ProbeFixture::freshLibraryName(),
                                               config, library);
    if (m_libraryPath.isEmpty())
        return nullptr;
    // Never unloaded, like the host does; the loader object may go.
    QPluginLoader loader(m_libraryPath);
    return loader.instance();
}

void ProbeTest::offersConfiguredInterfaces_data()
{
    // The enum travels as an int and is cast back in the test, so it needs no meta-type of its
    // own.
    QTest::addColumn<int>("library");
    QTest::addColumn<QJsonValue>("offers");
    QTest::addColumn<QStringList>("expected");

    const QStringList all{IPlugin_iid, IMainWindow_iid, ICommandLine_iid, IBuriedpoint_iid};
    // A null value means that the "offers" key is left out of the configuration, unlike the empty
    // array in the next row, which is written and takes every optional interface away.
    QTest::newRow("default offers all") << int(Library::Probe) << QJsonValue() << all;
    QTest::newRow("none but IPlugin")
        << int(Library::Probe) << QJsonValue(QJsonArray()) << QStringList{IPlugin_iid};
    QTest::newRow("statistics only")
        << int(Library::Probe) << QJsonValue(QJsonArray{QStringLiteral("IBuriedpoint")})
        << QStringList{IPlugin_iid, IBuriedpoint_iid};
    // The configuration is the same as in the first row; IPlugin is missing because of the library
    // variant alone.
    QTest::newRow("not an IPlugin")
        << int(Library::NotIPlugin) << QJsonValue()
        << QStringList{IMainWindow_iid, ICommandLine_iid, IBuriedpoint_iid};
}

void ProbeTest::offersConfiguredInterfaces()
{
    QFETCH(int, library);
    QFETCH(QJsonValue, offers);
    QFETCH(QStringList, expected);

    QJsonObject config;
    if (!offers.isUndefined() && !offers.isNull())
        config.insert(QStringLiteral("offers"), offers);
    QObject *probe = loadProbe(config, Library(library));
    QVERIFY(probe);

    // All four identifiers are asked for, so an interface offered by mistake fails the test just
    // as a missing one does.
    for (const char *iid : {IPlugin_iid, IMainWindow_iid, ICommandLine_iid, IBuriedpoint_iid}) {
        const bool offered = probe->qt_metacast(iid) != nullptr;
        QCOMPARE(offered, expected.contains(QLatin1String(iid)));
    }
    delete probe;
}

void ProbeTest::journalsCallsWithTheirArguments()
{
    QObject *probe =
        loadProbe({{QStringLiteral("id"), QStringLiteral("{e2efeb94-0957-4b81-ba2c-654253fd6434}")},
                   {QStringLiteral("initOrder"), -7},
                   {QStringLiteral("setupResult"), false},
                   {QStringLiteral("optionText"), QStringLiteral("--from-engine")}});
    // The probe must give back the configured order even though the configured setup result is
    // false.
    QVERIFY(probe);
    auto *plugin = qobject_cast<IPlugin *>(probe);
    auto *commandLine = qobject_cast<ICommandLine *>(probe);
    QVERIFY(plugin && commandLine);

    QCOMPARE(plugin->id(), QUuid(QStringLiteral("{e2efeb94-0957-4b81-ba2c-654253fd6434}")));
    int order = 500;
    QCOMPARE(plugin->setup(nullptr, &order), false);
    QCOMPARE(order, -7);
    commandLine->handleCommandLine(QStringLiteral("ovr://open ä"));
    QCOMPARE(commandLine->optionText(1), QStringLiteral("--from-engine"));
    QCOMPARE(commandLine->optionText(2), QString());
    // The probe has to go before the journal is read, because its last expected line, "destroyed",
    // is written on deletion.
    delete probe;

    const QList<QJsonObject> journal =
        ProbeFixture::readJournal(ProbeFixture::journalPathOf(m_libraryPath));
    // The call of id() above leaves no line. The indexes below follow from this list: 0 is setup,
    // 1 is handleCommandLine, 3 is the second optionText.
    QCOMPARE(ProbeFixture::callsOf(journal),
             (QStringList{"setup", "handleCommandLine", "optionText", "optionText", "destroyed"}));
    // 500 is what the caller passed in, not the -7 that setup() wrote back through the pointer.
    QCOMPARE(journal.at(0).value("arg").toInt(), 500);
    QCOMPARE(journal.at(1).value("arg").toString(), QStringLiteral("ovr://open ä"));
    QCOMPARE(journal.at(3).value("arg").toInt(), 2);
    for (const QJsonObject &line : journal) {
        QCOMPARE(line.value("pid").toVariant().toLongLong(), QCoreApplication::applicationPid());
        QCOMPARE(line.value("lib").toString(), QFileInfo(m_libraryPath).fileName());
        QCOMPARE(line.value("loop").toInt(), 0);
        QVERIFY(line.value("ms").toDouble() > 0);
    }
}

void ProbeTest::ticketsFinishAsConfigured_data()
{
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<int>("beforeEvents");
    QTest::addColumn<int>("afterEvents");

    // The two numbers are the answers of isReportFinished() before and after 50 ms of event
    // processing; 1 means finished.
    QTest::newRow("at once") << QJsonObject() << 1 << 1;
    QTest::newRow("never") << QJsonObject{{"ticketDelayMs", -1}} << 0 << 0;
    // 60000 ms is far beyond the 50 ms the test waits, so the ticket is still open at both
    // questions.
    QTest::newRow("after a delay") << QJsonObject{{"ticketDelayMs", 60000}} << 0 << 0;
    QTest::newRow("only with an event loop")
        << QJsonObject{{"finishViaQueuedWork", true}} << 0 << 1;
    // A delay of -1 wins over the queued work, which alone would finish the ticket as in the row
    // above.
    QTest::newRow("never, even with an event loop")
        << QJsonObject{{"finishViaQueuedWork", true}, {"ticketDelayMs", -1}} << 0 << 0;
}

void ProbeTest::ticketsFinishAsConfigured()
{
    QFETCH(QJsonObject, config);
    QFETCH(int, beforeEvents);
    QFETCH(int, afterEvents);

    QObject *probe = loadProbe(config);
    auto *statistics = qobject_cast<IBuriedpoint *>(probe);
    // qobject_cast passes a null pointer through, so this also catches a probe that did not load.
    QVERIFY(statistics);

    const ReportTicket launch =
        statistics->sendLauncherEvent(LauncherEventArgs{0, 0, QStringLiteral("ovr")});
    const ReportTicket report = statistics->sendReport();
    QVERIFY(launch.serial != report.serial);
    QCOMPARE(statistics->isReportFinished(launch), beforeEvents);
    // qWait() processes events while it waits, which gives queued work its chance to run; a plain
    // sleep would not.
    QTest::qWait(50);
    QCOMPARE(statistics->isReportFinished(launch), afterEvents);
    // A serial that belongs to neither ticket counts as unfinished, even in the row where tickets
    // finish at once.
    QCOMPARE(statistics->isReportFinished(ReportTicket{launch.batch, 999}), 0);
    delete probe;

    const QList<QJsonObject> journal =
        ProbeFixture::readJournal(ProbeFixture::journalPathOf(m_libraryPath));
    QCOMPARE(journal.at(0).value("call").toString(), QStringLiteral("sendLauncherEvent"));
    QCOMPARE(journal.at(0).value("arg").toObject(),
             (QJsonObject{{"event", 0}, {"text", QStringLiteral("ovr")}}));
    QCOMPARE(journal.at(2).value("call").toString(), QStringLiteral("isReportFinished"));
    QCOMPARE(journal.at(2).value("arg").toInt(), int(launch.serial));
    QCOMPARE(journal.at(2).value("result").toInt(), beforeEvents);
}

void ProbeTest::laterRunsOverlayAppliesAfterAStartOfAnotherProcess_data()
{
    QTest::addColumn<qint64>("earlierStartPid");
    QTest::addColumn<bool>("expectLaterRun");

    QTest::newRow("fresh sandbox") << qint64(0) << false;
    QTest::newRow("started before by this process") << QCoreApplication::applicationPid() << false;
    // The number only has to differ from our own process id; no such process needs to run.
    QTest::newRow("started before by another process")
        << QCoreApplication::applicationPid() + 1 << true;
}

void ProbeTest::laterRunsOverlayAppliesAfterAStartOfAnotherProcess()
{
    QFETCH(qint64, earlierStartPid);
    QFETCH(bool, expectLaterRun);

    // The journal gets a path known in advance, so that an earlier start can be written before the
    // probe is loaded.
    const QString journalPath = m_dir->filePath(QStringLiteral("shared.journal"));
    if (earlierStartPid != 0) {
        QFile journal(journalPath);
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(QJsonDocument(QJsonObject{{"call", "start"}, {"pid", earlierStartPid}})
                          .toJson(QJsonDocument::Compact) +
                      '\n');
    }
    // On a first run start() gives true and the loop ends with 773; on a later run the "laterRuns"
    // overlay turns the result to false and the exit code becomes 5.
    QObject *probe = loadProbe({{"journal", journalPath},
                                {"exitAfterStartMs", 0},
                                {"exitCode", 773},
                                {"exitCodeOnLaterRuns", 5},
                                {"laterRuns", QJsonObject{{"startResult", false}}}});
    auto *plugin = qobject_cast<IPlugin *>(probe);
    QVERIFY(plugin);

    bool started = false;
    // Both timers use this object as their context. It is destroyed before `started`, so neither
    // timer can fire into a later test or touch a dead variable.
    QObject guard;
    QTimer::singleShot(0, &guard, [plugin, &started] { started = plugin->start(); });
    // Ends a hanging test after ten seconds with a code that matches neither expected one.
    QTimer::singleShot(10000, &guard, [] { QCoreApplication::exit(-1); });
    // QCoreApplication::exec, not a local loop: only it clears the quit
    // state that QCoreApplication::exit leaves behind.
    QCOMPARE(QCoreApplication::exec(), expectLaterRun ? 5 : 773);
    QCOMPARE(started, !expectLaterRun);
    delete probe;
}

void ProbeTest::notQtPluginDoesNotLoadAsPlugin()
{
    QVERIFY(!loadProbe(QJsonObject(), Library::NotQtPlugin));
    QLibrary plain(m_libraryPath);
    // A failed installation would also have given null above; loading the file as a plain library
    // shows that it exists and is only no plugin.
    QVERIFY2(plain.load(), qPrintable(plain.errorString()));
    QVERIFY(plain.resolve("probeNotQtPluginAnswer"));
}

QTEST_GUILESS_MAIN(ProbeTest)
#include "tst_probe.moc"
