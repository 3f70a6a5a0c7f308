// The way back from safe start without any window: `orvane
// --try-plugins-again` clears the list of plugins kept off that real crashes
// made, names what it cleared, and the next start loads them again; with no
// list it says so, and a list it cannot remove is an error that leaves the
// list as it was. A launch that keeps the window's plugin off on a platform
// no one sees asks nothing and says in the log how to get it back.

#include "LauncherLog.h"
#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

const QString option = QStringLiteral("--try-plugins-again");

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString listPath(const LauncherSandbox &sandbox)
{
    return sandbox.dataHome() + QStringLiteral("/orvane/plugins-kept-off.json");
}

bool rewriteConfig(const QString &probe, const QJsonObject &config)
{
    QFile file(probe + QStringLiteral(".json"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QJsonDocument(config).toJson()) > 0;
}

// A launch that dies in a probe, so that safe start keeps the probe off.
bool crashOnce(LauncherSandbox &sandbox)
{
    sandbox.letTheNextLaunchDie(true);
    const LauncherRun run = sandbox.run();
    sandbox.letTheNextLaunchDie(false);
    if (!run.finished || !run.crashed)
        qWarning().noquote() << sandbox.describe(run);
    return run.finished && run.crashed;
}

// The launcher's data folder on a read-only mount for as long as it lives.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &folder)
        : m_folder(folder)
    {
        m_bound = QProcess::execute(QStringLiteral("mount"), {"--bind", folder, folder}) == 0;
        m_readOnly = m_bound && QProcess::execute(QStringLiteral("mount"),
                                                  {"-o", "remount,ro,bind", folder}) == 0;
    }
    ~ReadOnlyFolder()
    {
        if (m_bound)
            QProcess::execute(QStringLiteral("umount"), {m_folder});
    }
    bool isReadOnly() const { return m_readOnly; }

private:
    QString m_folder;
    bool m_bound = false;
    bool m_readOnly = false;
};

} // namespace

class PluginsTriedAgainTest : public QObject
{
    Q_OBJECT

private slots:
    void optionClearsWhatCrashesKeptOff();
    void optionWithoutAClearableList_data();
    void optionWithoutAClearableList();
};

void PluginsTriedAgainTest::optionClearsWhatCrashesKeptOff()
{
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString window =
        sandbox.addProbe({{"id", PluginIds::mainWindow}, {"failIn", "prepareStartup"}},
                         QStringLiteral("libwindow.so"));
    const QString other =
        sandbox.addProbe({{"id", PluginIds::freeSlot4}, {"failIn", "init"}, {"failBy", "abort"}},
                         QStringLiteral("libother.so"));
    // Ends the event loop of a launch that gets that far.
    QVERIFY(!sandbox
                 .addProbe({{"id", PluginIds::freeSlot2}, {"exitAfterStartMs", 0}},
                           QStringLiteral("libquitter.so"))
                 .isEmpty());
    // The window dies in prepareStartup; with it kept off, the other one in init.
    QVERIFY(crashOnce(sandbox));
    QVERIFY(crashOnce(sandbox));

    // Both off: the window's plugin too, and on a platform no one sees the
    // launch asks nothing and says how to get it back.
    const int linesBefore = sandbox.logLines().size();
    const LauncherRun without = sandbox.run();
    QVERIFY2(without.finished && without.exitCode == 0, qPrintable(sandbox.describe(without)));
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(window), without.pid).isEmpty());
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(other), without.pid).isEmpty());
    const QStringList told =
        messagesContaining(sandbox.logLines().mid(linesBefore), QStringLiteral("[KEPT OFF]"));
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(
                 QStringLiteral("[KEPT OFF] the window's plugin \"Probe\" (%1) is kept off, and no"
                                " one sees a dialog on the \"offscreen\" platform")
                     .arg(window)) &&
                 told.first().contains(option) && told.first().contains(QStringLiteral("SIGSEGV")),
             qPrintable(told.first()));

    // Cleared from the command line: both named, nothing started, nothing logged.
    const int logLines = sandbox.logLines().size();
    const LauncherRun cleared = sandbox.run({option});
    QVERIFY2(cleared.finished && cleared.exitCode == 0, qPrintable(sandbox.describe(cleared)));
    const QStringList said =
        readFile(cleared.stdoutPath).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(said.size(), 3);
    QCOMPARE(said.mid(1),
             (QStringList{QStringLiteral("  ") + window, QStringLiteral("  ") + other}));
    QCOMPARE(readFile(cleared.stderrPath), QString());
    QVERIFY(!QFile::exists(listPath(sandbox)));
    QCOMPARE(sandbox.logLines().size(), logLines);

    // Their faults mended (the libraries unchanged): the next start loads both.
    QVERIFY(rewriteConfig(window, {{"id", PluginIds::mainWindow}}));
    QVERIFY(rewriteConfig(other, {{"id", PluginIds::freeSlot4}}));
    const LauncherRun back = sandbox.run();
    QVERIFY2(back.finished && back.exitCode == 0, qPrintable(sandbox.describe(back)));
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(window), back.pid)
                .contains(QStringLiteral("start")));
    QVERIFY(ProbeFixture::callsOfProcess(sandbox.journal(other), back.pid)
                .contains(QStringLiteral("start")));
}

void PluginsTriedAgainTest::optionWithoutAClearableList_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("error");

    QTest::newRow("no list") << "none" << 0 << "No plugin is kept off; there was nothing to clear."
                             << "";
    QTest::newRow("a list that is not JSON")
        << "junk" << 0 << "No plugin is kept off; there was nothing to clear."
        << "";
    QTest::newRow("no data folder")
        << "no folder" << 1 << ""
        << "orvane: the plugins kept off stay off: no data folder for the list of plugins kept off";
    QTest::newRow("on a read-only mount")
        << "read-only" << 1 << ""
        << "orvane: the plugins kept off stay off: cannot remove \"%1\": Read-only file system";
}

void PluginsTriedAgainTest::optionWithoutAClearableList()
{
    QFETCH(QString, list);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, error);

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    const QString folder = sandbox.dataHome() + QStringLiteral("/orvane");
    QString dying;
    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (list == QLatin1String("junk")) {
        QVERIFY(QDir().mkpath(folder));
        QFile junk(listPath(sandbox));
        QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write("{\"libraries\": [") > 0);
    } else if (list == QLatin1String("no folder")) {
        // Where the data folder would go, a file.
        const QString file = sandbox.root() + QStringLiteral("/not-a-folder");
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
        sandbox.setEnvironmentVariable(QStringLiteral("XDG_DATA_HOME"), file);
    } else if (list == QLatin1String("read-only")) {
        if (geteuid() != 0)
            QSKIP("a read-only mount needs root");
        dying = sandbox.addProbe({{"id", PluginIds::freeSlot4}, {"failIn", "init"}},
                                 QStringLiteral("libdying.so"));
        sandbox.addProbe({{"id", PluginIds::freeSlot2}, {"exitAfterStartMs", 0}});
        QVERIFY(crashOnce(sandbox));
        // The start after the crash puts it on the list.
        const LauncherRun next = sandbox.run();
        QVERIFY2(next.finished && next.exitCode == 0, qPrintable(sandbox.describe(next)));
        QVERIFY(readFile(listPath(sandbox)).contains(dying));
        readOnly = std::make_unique<ReadOnlyFolder>(folder);
        QVERIFY(readOnly->isReadOnly());
    }
    const QString listBefore = readFile(listPath(sandbox));

    const LauncherRun run = sandbox.run({option});
    QVERIFY2(run.finished && !run.crashed, qPrintable(sandbox.describe(run)));
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(readFile(run.stdoutPath).trimmed(), out);
    const QString errors = readFile(run.stderrPath);
    if (error.isEmpty())
        QCOMPARE(errors, QString());
    else
        QVERIFY2(errors.endsWith(error.replace(QStringLiteral("%1"), listPath(sandbox)) +
                                 QLatin1Char('\n')),
                 qPrintable(errors));
    readOnly.reset();
    if (exitCode != 0)
        QCOMPARE(readFile(listPath(sandbox)), listBefore);
    else
        QVERIFY(!QFile::exists(listPath(sandbox)));
}

QTEST_GUILESS_MAIN(PluginsTriedAgainTest)
#include "tst_plugins_tried_again.moc"
