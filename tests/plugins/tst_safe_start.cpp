// The safe start's bookkeeping on plain files: a call that never ended keeps
// the file's library off until the file changes in size, time or content.
// The real launcher dying in plugin calls is tested in tests/e2e/faults.

#include "SafeStart.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString pluginId = QStringLiteral("{c16069d4-2677-4971-a0d4-cb915080ad6c}");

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
    void callThatNeverEndedKeepsTheLibraryOff_data();
    void callThatNeverEndedKeepsTheLibraryOff();

private:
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

void SafeStartTest::callThatReturnedLeavesNothingBehind()
{
    {
        SafeStart launch;
        launch.open(m_dir->path());
        launch.beginCall(m_library, pluginId, QStringLiteral("setup"));
        launch.beginCall(m_library, pluginId, QStringLiteral("init"));
        launch.endCall();
    }
    SafeStart next;
    next.open(m_dir->path());
    QVERIFY(next.reasonToSkip(m_library).isEmpty());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"libdying.so"});
}

void SafeStartTest::callThatNeverEndedKeepsTheLibraryOff_data()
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

void SafeStartTest::callThatNeverEndedKeepsTheLibraryOff()
{
    QFETCH(QString, change);
    QFETCH(bool, beforeNextStart);
    QFETCH(bool, keptOff);

    {
        SafeStart dyingLaunch;
        dyingLaunch.open(m_dir->path());
        dyingLaunch.beginCall(m_library, pluginId, QStringLiteral("init"));
        // ... and the process ends here.
    }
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
        SafeStart next;
        next.open(m_dir->path());
        const QString reason = next.reasonToSkip(m_library);
        QCOMPARE(reason.isEmpty(), beforeNextStart);
        if (!beforeNextStart)
            QVERIFY2(reason.endsWith(QStringLiteral(" ended during its init call (plugin %1); it "
                                                    "stays off until the library file changes")
                                         .arg(pluginId)),
                     qPrintable(reason));
        QVERIFY(next.reasonToSkip(m_dir->filePath(QStringLiteral("libother.so"))).isEmpty());
    }
    if (!beforeNextStart)
        applyChange();

    SafeStart later;
    later.open(m_dir->path());
    QCOMPARE(!later.reasonToSkip(m_library).isEmpty(), keptOff);
    // Tried again once: a lifted library does not come back by itself.
    SafeStart evenLater;
    evenLater.open(m_dir->path());
    QCOMPARE(!evenLater.reasonToSkip(m_library).isEmpty(), keptOff);
}

QTEST_GUILESS_MAIN(SafeStartTest)
#include "tst_safe_start.moc"
