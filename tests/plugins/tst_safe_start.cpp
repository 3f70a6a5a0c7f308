// The safe start's bookkeeping on plain files: a crash recorded in a call
// keeps the file's library off until the file changes in size, time or
// content, and a note whose owner still runs is left alone. The real
// launcher dying in plugin calls is tested in tests/e2e.

#include "SafeStart.h"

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

// Succeeds only if the whole buffer was accepted. The file is closed on return, so buffered bytes
// are on disk before a following setModified() stamps the time.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

bool setModified(const QString &path, const QDateTime &time)
{
    // Setting a file time needs an open file. ReadWrite without Truncate leaves the content as it
    // is, so the time is the only thing that changes.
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

private:
    // The note a launcher that crashed in init left: its process is gone
    // (no process started at tick 1 has this pid).
    bool writeCrashNote();

    QScopedPointer<QTemporaryDir> m_dir;
    QString m_library;
    QDateTime m_built;
};

// Qt Test calls this before each test function and before each data row, so no row sees the notes
// or the changed library of the one before. Resetting the pointer also deletes the previous
// temporary folder.
void SafeStartTest::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_library = m_dir->filePath(QStringLiteral("libdying.so"));
    QVERIFY(writeFile(m_library, QByteArray(4096, 'a')));
    // A day in the past, so that a file rewritten during the test gets a clearly different time
    // from the one the crash note records.
    m_built = QDateTime::currentDateTime().addDays(-1);
    QVERIFY(setModified(m_library, m_built));
}

bool SafeStartTest::writeCrashNote()
{
    // The size and time must be those init() gave the library, 4096 bytes and m_built in
    // milliseconds. Otherwise the library would already count as changed, and the "unchanged" row
    // could not expect it to be kept off.
    const QJsonObject note{{"instance", instanceName},
                           {"pid", QCoreApplication::applicationPid()},
                           {"started", 1},
                           {"launched", "2026-05-04T10:11:12"},
                           {"library", m_library},
                           {"id", pluginId},
                           {"call", "init"},
                           {"size", 4096},
                           {"mtime", m_built.toMSecsSinceEpoch()},
                           {"crash", "SIGSEGV (invalid memory access)"}};
    // SafeStart has to find the note under this name in the folder passed to open(), here
    // "plugin-call.orvane-test.json".
    return writeFile(m_dir->filePath(QStringLiteral("plugin-call.%1.json").arg(instanceName)),
                     QJsonDocument(note).toJson());
}

// Nests an init call inside a setup call, as when one plugin call leads to another, and ends both.
// A later launch must find no reason to skip the library, and after close() the folder may hold
// nothing but the library.
void SafeStartTest::callThatReturnedLeavesNothingBehind()
{
    SafeStart launch;
    launch.open(m_dir->path(), instanceName);
    launch.beginCall(m_library, pluginId, QStringLiteral("setup"));
    launch.beginCall(m_library, pluginId, QStringLiteral("init"));
    launch.endCall();
    launch.endCall();
    launch.close();
    SafeStart next;
    next.open(m_dir->path(), instanceName);
    QVERIFY(next.reasonToSkip(m_library).isEmpty());
    next.close();
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"libdying.so"});
}

// Both SafeStart objects live in this one process, so the note names a pid that is still running.
// The second object must neither read it as a crash nor rewrite it.
void SafeStartTest::noteOfARunningLauncherIsLeftAlone()
{
    SafeStart running;
    running.open(m_dir->path(), instanceName);
    running.beginCall(m_library, pluginId, QStringLiteral("init"));
    const QString notePath = m_dir->filePath(QStringLiteral("plugin-call.%1.json").arg(instanceName));
    QFile note(notePath);
    QVERIFY(note.open(QIODevice::ReadOnly));
    // Kept to compare byte for byte. The file is closed and opened again below, so that the second
    // read starts at the beginning and sees what is on disk by then.
    const QByteArray written = note.readAll();
    note.close();

    // Another launch of the same instance while this one is in the call.
    SafeStart other;
    other.open(m_dir->path(), instanceName);
    QVERIFY(other.reasonToSkip(m_library).isEmpty());
    QVERIFY(note.open(QIODevice::ReadOnly));
    QCOMPARE(note.readAll(), written);
    running.close();
}

// Each row names the change made to the library, whether it comes before the first start after the
// crash, and whether the library is still off at the start after the change. Only the untouched
// library stays off.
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
    // "none" matches no branch, so the "unchanged" row leaves the library as it was.
    const auto applyChange = [&] {
        if (change == QLatin1String("time"))
            QVERIFY(setModified(m_library, m_built.addSecs(1)));
        else if (change == QLatin1String("size"))
            QVERIFY(writeFile(m_library, QByteArray(4097, 'a')));
        else if (change == QLatin1String("content")) {
            QVERIFY(writeFile(m_library, QByteArray(4096, 'b')));
            // Has to come after the write, which moves the modification time to now. Put back to
            // m_built, and with the size still 4096, only the content differs from what the note
            // recorded.
            QVERIFY(setModified(m_library, m_built));
        } else if (change == QLatin1String("remove"))
            QVERIFY(QFile::remove(m_library));
    };

    if (beforeNextStart)
        applyChange();
    {
        // The first start after the crash. Its own scope ends it before the library is changed, as
        // a launcher would have exited before an update.
        SafeStart next;
        next.open(m_dir->path(), instanceName);
        const QString reason = next.reasonToSkip(m_library);
        QCOMPARE(reason.isEmpty(), beforeNextStart);
        // The text is put together from the note's fields: launched, call, id and crash.
        if (!beforeNextStart)
            QCOMPARE(reason, QStringLiteral("the launch of 2026-05-04T10:11:12 ended during its init"
                                            " call (plugin %1): SIGSEGV (invalid memory access);"
                                            " it stays off until the library file changes")
                                 .arg(pluginId));
        // The note speaks of one library; another in the same folder must not be held back by it.
        QVERIFY(next.reasonToSkip(m_dir->filePath(QStringLiteral("libother.so"))).isEmpty());
        next.close();
    }
    if (!beforeNextStart)
        applyChange();

    // The second start decides by the library as it is now. With "size" applied after the first
    // start, 4097 bytes no longer match the recorded 4096 and the reason must be gone.
    SafeStart later;
    later.open(m_dir->path(), instanceName);
    QCOMPARE(!later.reasonToSkip(m_library).isEmpty(), keptOff);
    later.close();
    // Tried again once: a lifted library does not come back by itself.
    SafeStart evenLater;
    evenLater.open(m_dir->path(), instanceName);
    QCOMPARE(!evenLater.reasonToSkip(m_library).isEmpty(), keptOff);
    evenLater.close();
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(SafeStartTest)
#include "tst_safe_start.moc"
