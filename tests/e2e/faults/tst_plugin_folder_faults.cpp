// A plugin folder holding broken, unreadable, foreign or doubled libraries:
// each is turned down with a warning naming it, and the good plugin beside
// it still loads, starts and shuts down, through the real launcher.

#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <unistd.h>

using ProbeFixture::Library;

// One test body serves every kind of bad entry. A row names the fault, the body puts that entry
// beside a good probe, launches once, and checks the good probe's journal against the launcher's
// log. Whether a warning is due depends on the row's second column.
class PluginFolderFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void badEntriesAreTurnedDownAndTheRestRuns_data();
    void badEntriesAreTurnedDownAndTheRestRuns();
};

void PluginFolderFaultsTest::badEntriesAreTurnedDownAndTheRestRuns_data()
{
    // The name selects the branch that builds the entry; a name without a branch of its own falls
    // into the last one, which makes links.
    QTest::addColumn<QString>("fault");
    // Whether the entry is a file the launcher tries (and so warns about);
    // folders and dangling links are not files and are passed over.
    QTest::addColumn<bool>("tried");

    QTest::newRow("truncated library") << "truncated" << true;
    QTest::newRow("zero-byte x.so") << "empty" << true;
    QTest::newRow("folder named y.so") << "folder" << false;
    QTest::newRow("dangling symbolic link") << "dangling" << false;
    QTest::newRow("library without read permission") << "unreadable" << true;
    // This row and the next use two different probe builds: one built against another interface
    // identifier, the other differing only in the metadata it declares.
    QTest::newRow("built against another interface identifier") << "otherIid" << true;
    QTest::newRow("another interface identifier in the metadata only") << "metadataIid" << true;
    QTest::newRow("same library through a symbolic link") << "symlink" << true;
    QTest::newRow("same library through a hard link") << "hardlink" << true;
}

void PluginFolderFaultsTest::badEntriesAreTurnedDownAndTheRestRuns()
{
    QFETCH(QString, fault);
    QFETCH(bool, tried);
    // Without this the library would load for root, no warning would come, and the row would fail
    // for no fault of the launcher.
    if (fault == QLatin1String("unreadable") && ::geteuid() == 0)
        QSKIP("root reads a file whatever its permissions");

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // The good probe quits as soon as it has started, so the launch ends by itself whatever
    // becomes of the bad entry.
    const QString good = sandbox.addProbe(
        {{QStringLiteral("id"), PluginIds::freeSlot2}, {QStringLiteral("exitAfterStartMs"), 0}},
        QStringLiteral("libgood.so"));
    QVERIFY(!good.isEmpty());

    const QDir plugins(sandbox.pluginDirectory());
    QString bad;
    if (fault == QLatin1String("truncated")) {
        bad = sandbox.addProbe({{QStringLiteral("id"), PluginIds::freeSlot3}},
                               QStringLiteral("libtruncated.so"));
        QFile library(bad);
        // Cutting a complete library in half leaves its beginning intact, so the file still looks
        // like a library at first sight and fails only on a closer look.
        QVERIFY(library.resize(library.size() / 2));
    } else if (fault == QLatin1String("empty")) {
        bad = plugins.absoluteFilePath(QStringLiteral("x.so"));
        QFile library(bad);
        // Opening for writing is enough to create the file; nothing is written, so it stays at
        // zero bytes.
        QVERIFY(library.open(QIODevice::WriteOnly));
    } else if (fault == QLatin1String("folder")) {
        bad = plugins.absoluteFilePath(QStringLiteral("y.so"));
        QVERIFY(QDir().mkpath(bad));
    } else if (fault == QLatin1String("dangling")) {
        bad = plugins.absoluteFilePath(QStringLiteral("libdangling.so"));
        // The target, libgone.so, is not created anywhere in the test, so the link leads nowhere.
        QVERIFY(QFile::link(plugins.absoluteFilePath(QStringLiteral("libgone.so")), bad));
    } else if (fault == QLatin1String("unreadable")) {
        bad = sandbox.addProbe({{QStringLiteral("id"), PluginIds::freeSlot3}},
                               QStringLiteral("libunreadable.so"));
        // An empty set of permissions takes away reading for the owner too.
        QVERIFY(QFile::setPermissions(bad, QFileDevice::Permissions()));
    } else if (fault == QLatin1String("otherIid")) {
        bad = ProbeFixture::installProbe(plugins.path(), QStringLiteral("libforeign.so"),
                                         {{QStringLiteral("id"), PluginIds::freeSlot3}},
                                         Library::OtherInterfaceId);
    } else if (fault == QLatin1String("metadataIid")) {
        bad = ProbeFixture::installProbe(plugins.path(), QStringLiteral("libdeclared.so"),
                                         {{QStringLiteral("id"), PluginIds::freeSlot3}},
                                         Library::OtherMetadataInterfaceId);
    } else {
        // Named to sort after the library it repeats.
        bad = plugins.absoluteFilePath(QStringLiteral("libgood.so.1"));
        const QByteArray from = QFile::encodeName(good);
        const QByteArray to = QFile::encodeName(bad);
        // Both calls take the existing path first and the new one second, and return 0 on success.
        // They test different things: a symbolic link can be resolved to the good library's path,
        // while a hard link is an equal name for the same file and resolving it reveals nothing.
        QCOMPARE(fault == QLatin1String("symlink") ? ::symlink(from.constData(), to.constData())
                                                   : ::link(from.constData(), to.constData()),
                 0);
    }
    // An empty path here would mean that the bad entry was not installed, and the checks below
    // would then prove nothing.
    QVERIFY(!bad.isEmpty());

    const LauncherRun run = sandbox.run();
    QVERIFY2(run.finished && !run.crashed, qPrintable(sandbox.describe(run)));
    QCOMPARE(run.exitCode, 0);

    // The good plugin went through its whole life, once.
    const QStringList calls = ProbeFixture::callsOf(sandbox.journal(good));
    // The whole list is compared, so a missing, repeated or misplaced call fails the test. The
    // journal needs no filter by process, as the sandbox has had a single launch.
    QCOMPARE(calls, (QStringList{"fillInfo", "setup", "init", "afterInit", "start", "shutdown",
                                 "lookup", "destroyed"}));

    const QList<LogLine> log = sandbox.logLines();
    QStringList warnings;
    for (const LogLine &line : log) {
        if (line.level == QLatin1String("warning") &&
            line.message.startsWith(QLatin1String("turned down ")))
            warnings << line.message;
    }
    const QStringList failed = messagesStartingWith(log, QStringLiteral("[BOOT][P-Load F] Failed"));
    if (tried) {
        // One bad entry gives one warning and one failure line in the boot log, so the good probe
        // is not reported as well.
        QCOMPARE(warnings.size(), 1);
        // The path quoted must be that of the bad entry. For the two links this settles which name
        // is refused: libgood.so.1, not the libgood.so it repeats.
        QVERIFY2(warnings.first().startsWith(QStringLiteral("turned down \"%1\": ").arg(bad)),
                 qPrintable(warnings.first()));
        QCOMPARE(failed.size(), 1);
        // The library differs in its metadata alone, so the warning has to quote both identifiers
        // for the mismatch to be understood.
        if (fault == QLatin1String("metadataIid"))
            QVERIFY2(warnings.first().contains(QStringLiteral("\"OVL.IPlugin/0.9\"")) &&
                         warnings.first().contains(QStringLiteral("\"OVL.IPlugin/1.0\"")),
                     qPrintable(warnings.first()));
    } else {
        // Folders and dangling links have to be passed over in silence, with neither a warning nor
        // a failure line.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        QVERIFY(failed.isEmpty());
    }
    // A clean run leaves no note of a plugin call behind.
    QVERIFY(!QFile::exists(sandbox.dataHome() + QStringLiteral("/orvane/plugin-call.json")));
}

QTEST_GUILESS_MAIN(PluginFolderFaultsTest)
#include "tst_plugin_folder_faults.moc"
