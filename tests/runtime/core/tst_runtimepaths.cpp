/*
 * Checks where RuntimePaths puts its folders and with which permissions, and what
 * doClearWebCache() deletes. Before each row init() points the XDG variables at a new temporary
 * tree, and cleanup() removes that tree, so no row sees another's files. The tests for the private
 * runtime folder first damage the usual place through spoil(), then announce the expected log
 * messages, and only then ask for the folder. That order matters because QTest fails a test whose
 * announced message does not arrive.
 */
#include "olauncher/OLauncher.h"
#include "olauncher/RuntimePaths.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using FolderFunction = QString (*)();

namespace {
// Goes up for messages of every type while countMessage() is installed; the test sets it to zero
// first.
int messagesSeen = 0;
void countMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
    ++messagesSeen;
}
} // namespace
// Lets a function pointer be stored in a test data column. The macro has to stand outside any
// namespace.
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
    void openFoldersOfOursAreClosed();
    void privateFolderIsCreatedPrivate();
    void refusedFolderGivesWayToOneInTheCache_data();
    void refusedFolderGivesWayToOneInTheCache();
    void refusedFallbackLeavesNoFolder();
    void laterLaunchesFollowAnEarlierMoveAside();
    void refusalIsReportedOncePerChange();
    void clearWebCacheRemovesOnlyTheCache();
    void clearWebCacheDoesNotFollowLinks();

private:
    QString home(const QString &relative) const { return m_home->filePath(relative); }
    static void writeFile(const QString &path);
    static int modeOf(const QString &path);
    void spoil(const QString &folder, const QString &kind);
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestRuntimePaths::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // Each row gets new locations, so a path remembered from an earlier row would fail the
    // comparisons.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home(QStringLiteral("cache"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home(QStringLiteral("run"))));
    // Only the runtime folder is made beforehand, as a login session would do; the data, config
    // and cache folders are left for the code under test to create.
    QVERIFY(QDir().mkpath(home(QStringLiteral("run"))));
}

void TestRuntimePaths::cleanup()
{
    m_home.reset();
}

void TestRuntimePaths::writeFile(const QString &path)
{
    // A failing check in this helper ends the helper only. The caller goes on, though the test is
    // already marked as failed.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

int TestRuntimePaths::modeOf(const QString &path)
{
    struct stat st;
    // No mode equals -1, so a missing path fails the comparison in the caller. Using lstat() means
    // that a link is reported as itself and not as its target.
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask keeps the set-id and sticky bits too, so a folder with mode 02700 does not pass for
    // 0700.
    return int(st.st_mode & 07777);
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
    // Also gives the folders to check for mode 0700: "data/orvane/logs" is cut to "data/orvane",
    // then "data", and stops at ".", which is the temporary folder itself.
    QFETCH(QString, relative);

    const QString folder = folderOf();
    QCOMPARE(folder, home(relative));
    QVERIFY(QFileInfo(folder).isDir());
    // Every folder made on the way is this user's alone, the base ones too.
    for (QString path = relative; path != QLatin1String("."); path = QFileInfo(path).path())
        QVERIFY2(modeOf(home(path)) == 0700, qPrintable(path));
}

void TestRuntimePaths::openFoldersOfOursAreClosed()
{
    // As an earlier version left them: the base folder stays as the user has it.
    const QString base = home(QStringLiteral("data"));
    // The modes mkpath() gives depend on the umask, so chmod() sets them exactly afterwards.
    QVERIFY(QDir().mkpath(home(QStringLiteral("data/orvane/logs"))));
    for (const QString &path :
         {base, home(QStringLiteral("data/orvane")), home(QStringLiteral("data/orvane/logs"))})
        QCOMPARE(chmod(QFile::encodeName(path).constData(), 0755), 0);

    // This one call has to close both the logs folder and the orvane folder above it.
    QCOMPARE(RuntimePaths::logDirectory(), home(QStringLiteral("data/orvane/logs")));
    QCOMPARE(modeOf(home(QStringLiteral("data/orvane"))), 0700);
    QCOMPARE(modeOf(home(QStringLiteral("data/orvane/logs"))), 0700);
    // A base folder that was already there keeps its mode, unlike one created on the way, which
    // userFolders() expects to be 0700.
    QCOMPARE(modeOf(base), 0755);
}

void TestRuntimePaths::privateFolderIsCreatedPrivate()
{
    const QString folder = RuntimePaths::privateRuntimeDirectory();
    QCOMPARE(folder, home(QStringLiteral("run/orvane")));
    struct stat st;
    // With lstat() a symbolic link to a folder would fail the S_ISDIR check that follows.
    QCOMPARE(lstat(QFile::encodeName(folder).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(int(st.st_mode & 0777), 0700);
    // A second call accepts the folder it made.
    QCOMPARE(RuntimePaths::privateRuntimeDirectory(), folder);
}

// Spoils the usual private folder (or its parent) the way `kind` says.
void TestRuntimePaths::spoil(const QString &folder, const QString &kind)
{
    const QString parent = QFileInfo(folder).path();
    const QByteArray path = QFile::encodeName(folder);
    if (kind == QLatin1String("symlink")) {
        const QString target = home(QStringLiteral("elsewhere"));
        // The target is itself a private folder of this user, so the link is the only ground for
        // refusal.
        QCOMPARE(mkdir(QFile::encodeName(target).constData(), 0700), 0);
        QVERIFY(QFile::link(target, folder));
    } else if (kind == QLatin1String("file")) {
        writeFile(folder);
    } else if (kind == QLatin1String("parent missing")) {
        QVERIFY(QDir(parent).removeRecursively());
    } else if (kind == QLatin1String("parent writable by others")) {
        QCOMPARE(chmod(QFile::encodeName(parent).constData(), 0777), 0);
    } else if (kind == QLatin1String("parent owner")) {
        // Needs root. The user id only has to differ from ours: for root, 0 + 1 gives 1.
        QCOMPARE(chown(QFile::encodeName(parent).constData(), geteuid() + 1, getegid()), 0);
    } else {
        // The remaining kinds start from an acceptable folder and change one thing. For "owner"
        // the mode stays 0700, so that only the ownership can be the ground for refusal.
        QCOMPARE(mkdir(path.constData(), 0700), 0);
        if (kind == QLatin1String("mode 0750"))
            QCOMPARE(chmod(path.constData(), 0750), 0);
        if (kind == QLatin1String("mode 0701"))
            QCOMPARE(chmod(path.constData(), 0701), 0);
        if (kind == QLatin1String("owner"))
            QCOMPARE(chown(path.constData(), geteuid() + 1, getegid()), 0);
    }
}

void TestRuntimePaths::refusedFolderGivesWayToOneInTheCache_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    // The second text is a part of the warning that must be logged, so rewording a reason in
    // RuntimePaths means changing it here. Plain literals are fine, as QTest turns them into
    // QString.
    QTest::newRow("open to the group") << "mode 0750"
                                       << "open to other users";
    // Mode 0701 gives others nothing but the right to pass through, and even that one bit must
    // lead to refusal.
    QTest::newRow("open to others") << "mode 0701"
                                    << "open to other users";
    QTest::newRow("link to a private folder") << "symlink"
                                              << "a symbolic link";
    QTest::newRow("another owner") << "owner"
                                   << "owned by another user";
    QTest::newRow("a plain file") << "file"
                                  << "not a folder";
    QTest::newRow("runtime folder missing") << "parent missing"
                                            << "cannot be used";
    QTest::newRow("runtime folder open to all") << "parent writable by others"
                                                << "is writable by other users";
    QTest::newRow("runtime folder of another user") << "parent owner"
                                                    << "belongs to another user";
}

void TestRuntimePaths::refusedFolderGivesWayToOneInTheCache()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    // Matches both "owner" and "parent owner", and must come before spoil(), whose chown() would
    // fail for an ordinary user.
    if (kind.contains(QLatin1String("owner")) && geteuid() != 0)
        QSKIP("changing the owner needs root");
    const QString usual = home(QStringLiteral("run/orvane"));
    spoil(usual, kind);
    // A failed check inside spoil() returns from spoil() only, so the test has to stop here
    // itself.
    if (QTest::currentTestFailed())
        return;
    const QString fallback = home(QStringLiteral("cache/orvane/runtime"));

    // The path and the reason are escaped because they are plain text inside a pattern. Passing
    // both to one arg() call fills %1 and %2 together, so a percent sign in the path cannot be
    // taken for a placeholder.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("refusing the private runtime folder %1 "
                                                           "\\(.*%2.*\\)")
                                                .arg(QRegularExpression::escape(usual),
                                                     QRegularExpression::escape(reason))));
    // Given as a plain string, this message must match in full, while a pattern may match any
    // part.
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("[PATHS] using the private runtime "
                                                              "folder %1 in its place")
                                                   .arg(fallback)));
    QCOMPARE(RuntimePaths::privateRuntimeDirectory(), fallback);
    QCOMPARE(modeOf(fallback), 0700);
    QCOMPARE(modeOf(home(QStringLiteral("cache/orvane"))), 0700);
    // Nothing was made in or through the refused folder.
    if (kind == QLatin1String("symlink"))
        QVERIFY(QDir(home(QStringLiteral("elsewhere"))).isEmpty());
}

void TestRuntimePaths::refusedFallbackLeavesNoFolder()
{
    // Both candidates are made unacceptable: the usual folder with mode 0701 and the one in the
    // cache with 0777.
    spoil(home(QStringLiteral("run/orvane")), QStringLiteral("mode 0701"));
    QVERIFY(QDir().mkpath(home(QStringLiteral("cache/orvane/runtime"))));
    QCOMPARE(
        chmod(QFile::encodeName(home(QStringLiteral("cache/orvane/runtime"))).constData(), 0777),
        0);

    // Three warnings are expected: one for each refused folder and one for the outcome. This
    // pattern cannot match the second, since "cache/orvane/runtime" does not contain "run/orvane".
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("run/orvane .*open")));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("cache/orvane/runtime .*open")));
    QTest::ignoreMessage(QtWarningMsg, "[PATHS] no private runtime folder: no instance lock and "
                                       "no command socket");
    // An empty path is how callers learn that there is no private folder; neither candidate may be
    // returned.
    QVERIFY(RuntimePaths::privateRuntimeDirectory().isEmpty());
}

void TestRuntimePaths::laterLaunchesFollowAnEarlierMoveAside()
{
    const QString usual = home(QStringLiteral("run/orvane"));
    spoil(usual, QStringLiteral("mode 0701"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refusing")));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("in its place")));
    const QString fallback = RuntimePaths::privateRuntimeDirectory();
    QCOMPARE(fallback, home(QStringLiteral("cache/orvane/runtime")));

    // The usual folder is fine again while a launcher may still hold its lock
    // in the other one: a later launch must look there too.
    QCOMPARE(chmod(QFile::encodeName(usual).constData(), 0700), 0);
    // This second call stands for the later launch, although it runs in the same process.
    QCOMPARE(RuntimePaths::privateRuntimeDirectory(), fallback);
}

void TestRuntimePaths::refusalIsReportedOncePerChange()
{
    spoil(home(QStringLiteral("run/orvane")), QStringLiteral("mode 0701"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refusing")));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("in its place")));
    // The first call logs the warning and the notice announced above; only calls after it have to
    // be silent.
    const QString fallback = RuntimePaths::privateRuntimeDirectory();
    // The lock and the socket ask again; the log does not repeat itself.
    messagesSeen = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countMessage);
    const QString again = RuntimePaths::privateRuntimeDirectory();
    // Put back before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the counting handler installed.
    qInstallMessageHandler(previous);
    QCOMPARE(again, fallback);
    QCOMPARE(messagesSeen, 0);
}

void TestRuntimePaths::clearWebCacheRemovesOnlyTheCache()
{
    writeFile(home(QStringLiteral("cache/orvane/webcache/Cache/data_0")));
    // Directory listings in Qt skip hidden files unless asked for them, and one left behind would
    // keep the folder from being removed.
    writeFile(home(QStringLiteral("cache/orvane/webcache/.hidden")));
    // Lies beside the web cache in the same parent folder, so deleting one level too high would
    // take it along.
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
    // A recursive delete that entered this link would reach precious.txt; only the link may be
    // removed.
    QVERIFY(QFile::link(home(QStringLiteral("outside")),
                        home(QStringLiteral("cache/orvane/webcache/link"))));

    OLauncher::instance()->doClearWebCache();
    QVERIFY(!QFileInfo::exists(home(QStringLiteral("cache/orvane/webcache"))));
    QVERIFY(QFileInfo::exists(outside));

    // The cache folder itself a link: only the link goes.
    QVERIFY(QFile::link(home(QStringLiteral("outside")),
                        home(QStringLiteral("cache/orvane/webcache"))));
    OLauncher::instance()->doClearWebCache();
    // Asks about the link itself. exists() follows links, so it would also be false for a link
    // left behind with its target gone.
    QVERIFY(!QFileInfo(home(QStringLiteral("cache/orvane/webcache"))).isSymLink());
    QVERIFY(QFileInfo::exists(outside));
}

QTEST_GUILESS_MAIN(TestRuntimePaths)
#include "tst_runtimepaths.moc"
