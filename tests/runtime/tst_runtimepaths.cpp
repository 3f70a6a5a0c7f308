#include "olauncher/OLauncher.h"
#include "olauncher/RuntimePaths.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using FolderFunction = QString (*)();
Q_DECLARE_METATYPE(FolderFunction)

// The per-user folders under the XDG locations, the private runtime folder
// and clearing the web cache.
class TestRuntimePaths : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void userFolders_data();
    void userFolders();
    void privateFolderIsCreatedPrivate();
    void privateFolderIsRefused_data();
    void privateFolderIsRefused();
    void clearWebCacheRemovesOnlyTheCache();
    void clearWebCacheDoesNotFollowLinks();

private:
    QString home(const QString &relative) const { return m_home->filePath(relative); }
    static void writeFile(const QString &path);
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestRuntimePaths::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(home(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home(QStringLiteral("cache"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home(QStringLiteral("run"))));
    QVERIFY(QDir().mkpath(home(QStringLiteral("run"))));
}

void TestRuntimePaths::cleanup()
{
    m_home.reset();
}

void TestRuntimePaths::writeFile(const QString &path)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

void TestRuntimePaths::userFolders_data()
{
    QTest::addColumn<FolderFunction>("folderOf");
    QTest::addColumn<QString>("relative");

    QTest::newRow("log") << &RuntimePaths::logDirectory << QStringLiteral("data/orvane/logs");
    QTest::newRow("data") << &RuntimePaths::dataDirectory << QStringLiteral("data/orvane");
    QTest::newRow("config") << &RuntimePaths::configDirectory << QStringLiteral("config/orvane");
    QTest::newRow("web cache") << &RuntimePaths::webCacheDirectory
                               << QStringLiteral("cache/orvane/webcache");
}

void TestRuntimePaths::userFolders()
{
    QFETCH(FolderFunction, folderOf);
    QFETCH(QString, relative);

    const QString folder = folderOf();
    QCOMPARE(folder, home(relative));
    QVERIFY(QFileInfo(folder).isDir());
}

void TestRuntimePaths::privateFolderIsCreatedPrivate()
{
    const QString folder = RuntimePaths::privateRuntimeDirectory();
    QCOMPARE(folder, home(QStringLiteral("run/orvane")));
    struct stat st;
    QCOMPARE(lstat(QFile::encodeName(folder).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(int(st.st_mode & 0777), 0700);
    // A second call accepts the folder it made.
    QCOMPARE(RuntimePaths::privateRuntimeDirectory(), folder);
}

void TestRuntimePaths::privateFolderIsRefused_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("open to the group") << QStringLiteral("mode 0750");
    QTest::newRow("open to others") << QStringLiteral("mode 0701");
    QTest::newRow("link to a private folder") << QStringLiteral("symlink");
    QTest::newRow("another owner") << QStringLiteral("owner");
}

void TestRuntimePaths::privateFolderIsRefused()
{
    QFETCH(QString, kind);

    const QString folder = home(QStringLiteral("run/orvane"));
    const QByteArray path = QFile::encodeName(folder);
    if (kind == QLatin1String("symlink")) {
        const QString target = home(QStringLiteral("elsewhere"));
        QCOMPARE(mkdir(QFile::encodeName(target).constData(), 0700), 0);
        QVERIFY(QFile::link(target, folder));
    } else {
        QCOMPARE(mkdir(path.constData(), 0700), 0);
        if (kind == QLatin1String("mode 0750"))
            QCOMPARE(chmod(path.constData(), 0750), 0);
        if (kind == QLatin1String("mode 0701"))
            QCOMPARE(chmod(path.constData(), 0701), 0);
        if (kind == QLatin1String("owner") &&
            chown(path.constData(), geteuid() + 1, getegid()) != 0)
            QSKIP("changing the owner needs root");
    }

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("refusing the private runtime folder")));
    QVERIFY(RuntimePaths::privateRuntimeDirectory().isEmpty());
}

void TestRuntimePaths::clearWebCacheRemovesOnlyTheCache()
{
    writeFile(home(QStringLiteral("cache/orvane/webcache/Cache/data_0")));
    writeFile(home(QStringLiteral("cache/orvane/webcache/.hidden")));
    writeFile(home(QStringLiteral("cache/orvane/kept.txt")));

    OLauncher::instance()->doClearWebCache();

    QVERIFY(!QFileInfo::exists(home(QStringLiteral("cache/orvane/webcache"))));
    QVERIFY(QFileInfo::exists(home(QStringLiteral("cache/orvane/kept.txt"))));
}

void TestRuntimePaths::clearWebCacheDoesNotFollowLinks()
{
    const QString outside = home(QStringLiteral("outside/precious.txt"));
    writeFile(outside);
    QVERIFY(QDir().mkpath(home(QStringLiteral("cache/orvane/webcache"))));
    QVERIFY(QFile::link(home(QStringLiteral("outside")),
                        home(QStringLiteral("cache/orvane/webcache/link"))));

    OLauncher::instance()->doClearWebCache();
    QVERIFY(!QFileInfo::exists(home(QStringLiteral("cache/orvane/webcache"))));
    QVERIFY(QFileInfo::exists(outside));

    // The cache folder itself a link: only the link goes.
    QVERIFY(QFile::link(home(QStringLiteral("outside")),
                        home(QStringLiteral("cache/orvane/webcache"))));
    OLauncher::instance()->doClearWebCache();
    QVERIFY(!QFileInfo(home(QStringLiteral("cache/orvane/webcache"))).isSymLink());
    QVERIFY(QFileInfo::exists(outside));
}

QTEST_GUILESS_MAIN(TestRuntimePaths)
#include "tst_runtimepaths.moc"
