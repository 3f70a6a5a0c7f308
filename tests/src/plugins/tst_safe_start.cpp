// The safe start's bookkeeping on plain files: a crash recorded in a call
// keeps the file's library off until the file changes in size, time or
// content, and a note whose owner still runs is left alone. The real
// launcher dying in plugin calls is tested in tests/e2e.

#include "LogCapture.h"
#include "PluginCallScope.h"
#include "SafeStart.h"

#include "olauncher/ProcessOwner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString pluginId = QStringLiteral("{c16069d4-2677-4971-a0d4-cb915080ad6c}");
const QString instanceName = QStringLiteral("orvane-test");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

bool setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(time, QFileDevice::FileModificationTime);
}

} // namespace

class SafeStartTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void callThatReturnedLeavesNothingBehind();
    void crashInACallKeepsTheLibraryOff_data();
    void crashInACallKeepsTheLibraryOff();
    void noteOfARunningLauncherIsLeftAlone();
    void noteIsJudgedByItsOwnersMachineAndBoot_data();
    void noteIsJudgedByItsOwnersMachineAndBoot();
    void crashIsChargedToTheLibraryItsRecordNames_data();
    void crashIsChargedToTheLibraryItsRecordNames();
    void fileThatCannotBeReadIsKeptAside_data();
    void fileThatCannotBeReadIsKeptAside();
    void emptyNoteSaysNothingWasUnderWay();
    void guideNamesEveryCall();

private:
    // The note a launcher that crashed in init left: its process is gone
    // (no process started at tick 1 has this pid).
    QJsonObject crashNote() const;
    bool writeCrashNote();
    QString notePath() const;
    QString stampedLibrary(const QString &name) const;

    QScopedPointer<QTemporaryDir> m_dir;
    QString m_library;
    QDateTime m_built;
};

void SafeStartTest::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_library = m_dir->filePath(QStringLiteral("libdying.so"));
    QVERIFY(writeFile(m_library, QByteArray(4096, 'a')));
    m_built = QDateTime::currentDateTime().addDays(-1);
    QVERIFY(setModified(m_library, m_built));
}

QJsonObject SafeStartTest::crashNote() const
{
    return QJsonObject{{"instance", instanceName},
                       {"pid", QCoreApplication::applicationPid()},
                       {"started", 1},
                       {"launched", "2026-05-04T10:11:12"},
                       {"library", m_library},
                       {"id", pluginId},
                       {"call", "init"},
                       {"size", 4096},
                       {"mtime", m_built.toMSecsSinceEpoch()},
                       {"crash", "SIGSEGV (invalid memory access)"}};
}

bool SafeStartTest::writeCrashNote()
{
    const QJsonObject note = crashNote();
    return writeFile(m_dir->filePath(QStringLiteral("plugin-call.%1.json").arg(instanceName)),
                     QJsonDocument(note).toJson());
}

void SafeStartTest::callThatReturnedLeavesNothingBehind()
{
    PluginCallJournal launchJournal;
    SafeStart launch(launchJournal);
    launch.open(m_dir->path(), instanceName);
    {
        const PluginCallScope setup(launchJournal, m_library, pluginId, PluginCall::Setup);
        const PluginCallScope init(launchJournal, m_library, pluginId, PluginCall::Init);
    }
    launch.close();
    PluginCallJournal nextJournal;
    SafeStart next(nextJournal);
    next.open(m_dir->path(), instanceName);
    QVERIFY(next.reasonToSkip(m_library).isEmpty());
    next.close();
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"libdying.so"});
}

void SafeStartTest::noteOfARunningLauncherIsLeftAlone()
{
    PluginCallJournal runningJournal;
    SafeStart running(runningJournal);
    running.open(m_dir->path(), instanceName);
    const PluginCallScope call(runningJournal, m_library, pluginId, PluginCall::Init);
    const QString notePath = m_dir->filePath(QStringLiteral("plugin-call.%1.json").arg(instanceName));
    QFile note(notePath);
    QVERIFY(note.open(QIODevice::ReadOnly));
    const QByteArray written = note.readAll();
    note.close();

    // Another launch of the same instance while this one is in the call.
    PluginCallJournal otherJournal;
    SafeStart other(otherJournal);
    other.open(m_dir->path(), instanceName);
    QVERIFY(other.reasonToSkip(m_library).isEmpty());
    QVERIFY(note.open(QIODevice::ReadOnly));
    QCOMPARE(note.readAll(), written);
    running.close();
}

void SafeStartTest::crashInACallKeepsTheLibraryOff_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("beforeNextStart"); // else after it
    QTest::addColumn<bool>("keptOff");         // at the start after the change

    QTest::newRow("unchanged") << "none" << false << true;
    QTest::newRow("new modification time") << "time" << false << false;
    QTest::newRow("new size") << "size" << false << false;
    QTest::newRow("new content, same size and time") << "content" << false << false;
    QTest::newRow("removed") << "remove" << false << false;
    QTest::newRow("replaced before the next start") << "size" << true << false;
}

void SafeStartTest::crashInACallKeepsTheLibraryOff()
{
    QFETCH(QString, change);
    QFETCH(bool, beforeNextStart);
    QFETCH(bool, keptOff);

    QVERIFY(writeCrashNote());
    const auto applyChange = [&] {
        if (change == QLatin1String("time"))
            QVERIFY(setModified(m_library, m_built.addSecs(1)));
        else if (change == QLatin1String("size"))
            QVERIFY(writeFile(m_library, QByteArray(4097, 'a')));
        else if (change == QLatin1String("content")) {
            QVERIFY(writeFile(m_library, QByteArray(4096, 'b')));
            QVERIFY(setModified(m_library, m_built));
        } else if (change == QLatin1String("remove"))
            QVERIFY(QFile::remove(m_library));
    };

    if (beforeNextStart)
        applyChange();
    {
        PluginCallJournal nextJournal;
        SafeStart next(nextJournal);
        next.open(m_dir->path(), instanceName);
        const QString reason = next.reasonToSkip(m_library);
        QCOMPARE(reason.isEmpty(), beforeNextStart);
        if (!beforeNextStart)
            QCOMPARE(reason, QStringLiteral("the launch of 2026-05-04T10:11:12 ended during its init"
                                            " call (plugin %1): SIGSEGV (invalid memory access);"
                                            " it stays off until the library file changes")
                                 .arg(pluginId));
        QVERIFY(next.reasonToSkip(m_dir->filePath(QStringLiteral("libother.so"))).isEmpty());
        next.close();
    }
    if (!beforeNextStart)
        applyChange();

    PluginCallJournal laterJournal;
    SafeStart later(laterJournal);
    later.open(m_dir->path(), instanceName);
    QCOMPARE(!later.reasonToSkip(m_library).isEmpty(), keptOff);
    later.close();
    // Tried again once: a lifted library does not come back by itself.
    PluginCallJournal evenLaterJournal;
    SafeStart evenLater(evenLaterJournal);
    evenLater.open(m_dir->path(), instanceName);
    QCOMPARE(!evenLater.reasonToSkip(m_library).isEmpty(), keptOff);
    evenLater.close();
}

QString SafeStartTest::notePath() const
{
    return m_dir->filePath(QStringLiteral("plugin-call.%1.json").arg(instanceName));
}

void SafeStartTest::noteIsJudgedByItsOwnersMachineAndBoot_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("boot");
    QTest::addColumn<bool>("judged");

    const QJsonObject self = ProcessOwner::current();
    QTest::newRow("this process, still running")
        << self.value("host").toString() << self.value("boot").toString() << false;
    QTest::newRow("this machine, an earlier boot")
        << self.value("host").toString() << QStringLiteral("an-earlier-boot") << true;
    QTest::newRow("another machine sharing the folder")
        << QStringLiteral("another-machine") << self.value("boot").toString() << false;
}

// A note is judged only when its owner has certainly ended: on this machine,
// not running, or of an earlier boot. Another machine's may still run.
void SafeStartTest::noteIsJudgedByItsOwnersMachineAndBoot()
{
    QFETCH(QString, host);
    QFETCH(QString, boot);
    QFETCH(bool, judged);

    // The crash note, owned as this process is, but on that machine and boot.
    QJsonObject note = crashNote();
    const QJsonObject self = ProcessOwner::current();
    for (auto it = self.begin(); it != self.end(); ++it)
        note.insert(it.key(), it.value());
    note.insert("host", host);
    note.insert("boot", boot);
    QVERIFY(writeFile(notePath(), QJsonDocument(note).toJson()));

    PluginCallJournal nextJournal;
    SafeStart next(nextJournal);
    next.open(m_dir->path(), instanceName);
    QCOMPARE(!next.reasonToSkip(m_library).isEmpty(), judged);
    next.close();
}

QString SafeStartTest::stampedLibrary(const QString &name) const
{
    const QString path = m_dir->filePath(name);
    return writeFile(path, QByteArray(2048, 'c')) && setModified(path, m_built) ? path : QString();
}

void SafeStartTest::crashIsChargedToTheLibraryItsRecordNames_data()
{
    QTest::addColumn<QString>("record"); // how the crash record charges
    QTest::addColumn<QString>("keptOff"); // the library kept off, or none

    QTest::newRow("no library: the launcher's own code or Qt's") << "none"
                                                               << "";
    QTest::newRow("the library of the call") << "call"
                                             << "libdying.so";
    QTest::newRow("another library, by its code") << "other"
                                                 << "libother.so";
    QTest::newRow("another library, replaced since") << "other replaced"
                                                    << "";
    QTest::newRow("a note of an earlier version: the call's") << "legacy"
                                                            << "libdying.so";
}

void SafeStartTest::crashIsChargedToTheLibraryItsRecordNames()
{
    QFETCH(QString, record);
    QFETCH(QString, keptOff);

    const QString other = stampedLibrary(QStringLiteral("libother.so"));
    QVERIFY(!other.isEmpty());
    QJsonObject note = crashNote();
    const QJsonObject libraryStamp{{"size", 4096}, {"mtime", m_built.toMSecsSinceEpoch()}};
    const QJsonObject otherStamp{{"size", 2048}, {"mtime", m_built.toMSecsSinceEpoch()}};
    if (record == QLatin1String("none"))
        note.insert("crashLibrary", "");
    else if (record == QLatin1String("call"))
        note.insert("crashLibrary", m_library), note.insert("crashStamp", libraryStamp);
    else if (record.startsWith(QLatin1String("other")))
        note.insert("crashLibrary", other), note.insert("crashStamp", otherStamp);
    QVERIFY(writeFile(notePath(), QJsonDocument(note).toJson()));
    if (record.endsWith(QLatin1String("replaced")))
        QVERIFY(setModified(other, m_built.addSecs(5)));

    PluginCallJournal nextJournal;
    SafeStart next(nextJournal);
    next.open(m_dir->path(), instanceName);
    QCOMPARE(!next.reasonToSkip(m_library).isEmpty(), keptOff == QLatin1String("libdying.so"));
    QCOMPARE(!next.reasonToSkip(other).isEmpty(), keptOff == QLatin1String("libother.so"));
    next.close();
}

void SafeStartTest::fileThatCannotBeReadIsKeptAside_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");

    const QByteArray cut = QByteArray("{\"instance\":\"orvane-test\",\"crash\":\"uncaught exception ") +
                           QByteArray(300, 'x');
    QTest::newRow("note cut in a string") << "plugin-call.orvane-test.json" << cut;
    QTest::newRow("note that is no JSON") << "plugin-call.orvane-test.json" << QByteArray("\x01\x02");
    QTest::newRow("note that is an array") << "plugin-call.orvane-test.json" << QByteArray("[1]");
    QTest::newRow("kept-off list cut short") << "plugins-kept-off.json"
                                            << QByteArray("{\"libraries\":[{\"library\":");
}

// Never dropped in silence: set aside for a look, and said in the log.
void SafeStartTest::fileThatCannotBeReadIsKeptAside()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);

    const QString path = m_dir->filePath(file);
    QVERIFY(writeFile(path, content));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("\"%1\" cannot be read .*; kept as \"%1"
                                                           "\\.unreadable\"")
                                                .arg(QRegularExpression::escape(path))));
    PluginCallJournal nextJournal;
    SafeStart next(nextJournal);
    next.open(m_dir->path(), instanceName);
    QVERIFY(next.reasonToSkip(m_library).isEmpty());
    next.close();
    QFile aside(path + QStringLiteral(".unreadable"));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), content);
}

// A launch is killed between making its note afresh (emptied) and writing
// it: nothing was under way, so nothing to set aside or warn of.
void SafeStartTest::emptyNoteSaysNothingWasUnderWay()
{
    const QString path = notePath();
    QVERIFY(writeFile(path, QByteArray()));
    LogCapture log;
    PluginCallJournal nextJournal;
    SafeStart next(nextJournal);
    next.open(m_dir->path(), instanceName);
    QVERIFY(next.reasonToSkip(m_library).isEmpty());
    next.close();
    QVERIFY2(log.linesOf(QStringLiteral("orvane.plugins"), QtWarningMsg).isEmpty(),
             qPrintable(log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"libdying.so"});
}

// Plugin authors read the calls' names in the guide's table, and find them
// in the note and the log: one list, no call left out.
void SafeStartTest::guideNamesEveryCall()
{
    QFile guide(QStringLiteral(ORVANE_SOURCE_DIR "/docs/writing-plugins.md"));
    QVERIFY(guide.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(guide.readAll());
    const int table = text.indexOf(QStringLiteral("| Call | What the launcher is doing |"));
    QVERIFY(table >= 0);
    const QString rows = text.mid(table, text.indexOf(QStringLiteral("\n\n"), table) - table);
    for (const PluginCallName &call : pluginCallNames)
        QVERIFY2(rows.contains(QStringLiteral("`%1`").arg(call.name)), call.name.data());
}

QTEST_GUILESS_MAIN(SafeStartTest)
#include "tst_safe_start.moc"
