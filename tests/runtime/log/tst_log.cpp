/*
 * Tests the launcher's log through real files: a test typically starts the log, writes through
 * Qt's message functions, stops the log and reads back what reached the disk. The log is one
 * shared instance, so init() points XDG_DATA_HOME at a new temporary folder before the test body
 * starts it, and cleanup() stops it and puts its size limit back. Two cases need other processes,
 * so main() also lets this executable run as a child that only logs and exits: once under its own
 * logging rules, and once as one of many launches writing at the same moment.
 */
#include "olauncher/Log.h"

#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char loggingRulesChildArgument[] = "--log-with-rules";
const char burstChildArgument[] = "--log-burst";
// Shared by the child that writes the lines and the test that counts them: 20 launches of 20 lines
// must leave 400 lines.
constexpr int burstLines = 20;

Q_LOGGING_CATEGORY(quietCategory, "orvane.quiet")
Q_LOGGING_CATEGORY(loudCategory, "orvane.loud")

// Child mode: logs through the launcher's log with the rules of its environment.
int runLoggingRulesChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Log::registerMainThreadID(0);
    Log::instance()->start();
    qCInfo(quietCategory) << "filtered out";
    qCInfo(loudCategory) << "let through";
    Log::stop();
    return 0;
}

// Child mode: one launch among many that start together. Opens the log, says
// it is ready, waits for the signal to go, then writes its lines.
int runBurstChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    Log::registerMainThreadID(0);
    Log::instance()->start();
    // Created only after start(), so the parent's count of these files says how many launches have
    // the log open, not merely how many are running.
    QFile ready(folder + QLatin1Char('/') + name);
    if (!ready.open(QIODevice::WriteOnly))
        return 2;
    ready.close();
    // If the parent's test ends early, no go file ever comes, so the wait is bounded. Codes 2 and
    // 3 tell a failed handshake file from a missed signal; the parent accepts only 0.
    QDeadlineTimer deadline(120000);
    while (!QFileInfo::exists(folder + QStringLiteral("/go"))) {
        if (deadline.hasExpired())
            return 3;
        QThread::msleep(2);
    }
    for (int n = 0; n < burstLines; ++n)
        qInfo("[BURST] %s line %d", qPrintable(name), n);
    Log::stop();
    return 0;
}

// Global because a Qt message handler is a plain function pointer and cannot carry an object. A
// test that uses it clears it first.
QStringList capturedMessages;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedMessages << message;
}

// Points stderr at a file for as long as it lives.
class StderrCapture
{
public:
    explicit StderrCapture(const QString &path)
    {
        // Text still in the buffer belongs to the old target, so it is flushed before the
        // descriptor changes underneath it.
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "w");
        // Descriptor 2 now refers to the file, so both stdio and direct writes to it are captured.
        // Closing the stream afterwards drops only the extra descriptor; the file stays open
        // through descriptor 2.
        dup2(fileno(file), STDERR_FILENO);
        std::fclose(file);
    }
    ~StderrCapture()
    {
        // Flushed while descriptor 2 is still the file; after the next line buffered text would go
        // to the original stderr and be absent from the capture.
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }

private:
    int m_saved = -1;
};

} // namespace

// The log file under XDG_DATA_HOME, its line format, rotation and handler life.
class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void lineCarriesContext_data();
    void lineCarriesContext();
    void poolThreadIsNamedByNumber();
    void messageWithoutContextUsesDashes();
    void messagesAreMaskedAndCut_data();
    void messagesAreMaskedAndCut();
    void rotationKeepsThreeOldFiles();
    void simultaneousLaunchesRotateOnceAndLoseNoLine();
    void filesAreThisUsersAlone();
    void removedFileGivesWayToANewOne();
    void heldLockStopsRotationAfterOneWait();
    void stopRestoresPreviousHandler();
    void unwritableFolderLogsToStderr();
    void loggingRulesAreHonoured();

private:
    QString logPath() const;
    QStringList fileLines(const QString &path) const;
    void writeFile(const QString &path, const QByteArray &content, int mode) const;
    std::unique_ptr<QTemporaryDir> m_dataHome;
};

void TestLog::initTestCase()
{
    // Done once for the whole run: the tests expect "main" in the thread field of lines written
    // from this thread.
    Log::registerMainThreadID(0);
}

// Runs before each test and each data row, so no row sees the files of another. The variable has
// to be set before the test calls start(), which is when the tests expect the path to be chosen.
void TestLog::init()
{
    m_dataHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataHome->isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome->path()));
}

void TestLog::cleanup()
{
    // A failed check returns from the test at once and may leave the log running, so it is stopped
    // here too, before its folder is deleted.
    Log::stop();
    // The limit outlives stop() because the instance is shared; without this the 200 or 300 bytes
    // set by one test would make later ones rotate.
    Log::instance()->setMaxFileSize(4 * 1024 * 1024);
    m_dataHome.reset();
}

QString TestLog::logPath() const
{
    return m_dataHome->path() + QStringLiteral("/orvane/logs/orvane.log");
}

// Gives an empty list both for an empty file and for one that cannot be opened, so tests that care
// about the difference check for existence themselves. Skipping empty parts drops the piece after
// the final newline.
QStringList TestLog::fileLines(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Creates the folders on the way to the file as well. A failed check in here ends only this
// helper; the calling test goes on, already marked as failed.
void TestLog::writeFile(const QString &path, const QByteArray &content, int mode) const
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();
    // Set explicitly, since the mode a new file gets depends on the umask of whoever runs the
    // tests.
    QCOMPARE(chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

// A fatal message would abort the test process, so that level has no row.
void TestLog::lineCarriesContext_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("level");

    QTest::newRow("debug") << int(QtDebugMsg) << QStringLiteral("debug");
    QTest::newRow("info") << int(QtInfoMsg) << QStringLiteral("info");
    QTest::newRow("warning") << int(QtWarningMsg) << QStringLiteral("warning");
    QTest::newRow("critical") << int(QtCriticalMsg) << QStringLiteral("critical");
}

void TestLog::lineCarriesContext()
{
    QFETCH(int, type);
    QFETCH(QString, level);

    Log::instance()->start();
    QCOMPARE(Log::instance()->filePath(), logPath());
    // The text holds the same bar that separates the context from the message, so the line must
    // carry it unchanged.
    const QString text = QStringLiteral("[TEST] %1 | with a bar").arg(level);
    int line = 0;
    switch (QtMsgType(type)) {
    case QtDebugMsg:
        // The comma keeps __LINE__ and the logging macro on one source line, so the number stored
        // is the one the macro records. Splitting the statement in two would make the comparison
        // below fail by one.
        line = __LINE__, qDebug().noquote() << text;
        break;
    case QtInfoMsg:
        line = __LINE__, qInfo().noquote() << text;
        break;
    case QtWarningMsg:
        line = __LINE__, qWarning().noquote() << text;
        break;
    case QtCriticalMsg:
        line = __LINE__, qCritical().noquote() << text;
        break;
    default:
        QFAIL("no such level");
    }
    Log::stop();

    const QStringList lines = fileLines(logPath());
    QVERIFY(!lines.isEmpty());
    // The last call fills %3 and %4 in one pass, so a percent sign and digit inside the function
    // name or text would not be taken for a placeholder.
    const QString expected = QStringLiteral(" %1 main tst_log:%2 %3 | %4")
                                 .arg(level)
                                 .arg(line)
                                 .arg(QString::fromLatin1(Q_FUNC_INFO), text);
    const QString last = lines.last();
    // The stamp yyyy-MM-ddTHH:mm:ss.zzz is 10 + 1 + 12 = 23 characters long; the rest starts with
    // the blank before the level.
    QCOMPARE(last.mid(23), expected);
    const QDateTime stamp =
        QDateTime::fromString(last.left(23), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    QVERIFY2(stamp.isValid(), qPrintable(last));
    // The stamp is parsed as local time, so one written in UTC would be off by the zone's offset
    // and fail wherever that is an hour or more. The hour of slack keeps slow runs passing.
    QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 3600);
}

void TestLog::poolThreadIsNamedByNumber()
{
    Log::instance()->start();
    quintptr poolThreadId = 0;
    QThreadPool pool;
    pool.start([&poolThreadId] {
        poolThreadId = quintptr(QThread::currentThreadId());
        qInfo("[TEST] from the pool");
    });
    // The task writes poolThreadId through a reference, so it must be finished before the variable
    // is read or goes out of scope.
    QVERIFY(pool.waitForDone(30000));
    Log::stop();

    // Split at blanks, a line gives the stamp as field 0, the level as 1 and the thread as 2.
    const QStringList fields = fileLines(logPath()).last().split(QLatin1Char(' '));
    QCOMPARE(fields.value(2), QString::number(poolThreadId));
}

void TestLog::messageWithoutContextUsesDashes()
{
    Log::instance()->start();
    QMessageLogger(nullptr, 0, nullptr).info("[TEST] bare");
    Log::stop();

    QVERIFY(fileLines(logPath()).last().endsWith(QStringLiteral(" info main -:0 - | [TEST] bare")));
}

void TestLog::messagesAreMaskedAndCut_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written");

    QTest::newRow("a secret") << "[TEST] token=abc&game=1"
                              << "[TEST] token=***&game=1";
    // Cut at the bound, the secret's value running past it masked to the cut.
    const QString tail(Log::MaxMessageLength, QLatin1Char('a'));
    // "[TEST] password=" is 7 + 9 = 16 characters, so with the tail the message is 16 over the
    // bound, the number the note must give.
    QTest::newRow("longer than the bound")
        << QStringLiteral("[TEST] password=") + tail
        << QStringLiteral("[TEST] password=*** [log: 16 characters cut]");
    // The 7 characters left free are "[TEST] " itself, so the message ends exactly at the bound
    // and must come through without a note.
    const QString filler(Log::MaxMessageLength - 7, QLatin1Char('b'));
    QTest::newRow("exactly the bound") << QStringLiteral("[TEST] ") + filler
                                       << QStringLiteral("[TEST] ") + filler;
}

// Whatever writes a line, the log masks it and bounds it.
void TestLog::messagesAreMaskedAndCut()
{
    QFETCH(QString, message);
    QFETCH(QString, written);
    Log::instance()->start();
    qInfo().noquote() << message;
    Log::stop();

    const QString last = fileLines(logPath()).last();
    // Only the end is printed on failure, as these lines can be as long as the bound.
    QVERIFY2(last.endsWith(QStringLiteral(" | ") + written), qPrintable(last.right(200)));
}

void TestLog::rotationKeepsThreeOldFiles()
{
    // Four files of 2000 bytes hold 8000 at most, while 300 lines need over 9900 for stamp, level
    // and thread alone, so the oldest messages must fall out.
    constexpr qint64 maxSize = 2000;
    constexpr int messages = 300;
    Log::instance()->setMaxFileSize(maxSize);
    Log::instance()->start();
    for (int n = 0; n < messages; ++n)
        qInfo("[TEST] message %d", n);
    Log::stop();

    // Oldest first: the kept files hold the newest messages without a gap.
    QStringList lines;
    for (const QString &suffix :
         {QStringLiteral(".3"), QStringLiteral(".2"), QStringLiteral(".1"), QString()}) {
        const QString path = logPath() + suffix;
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QVERIFY(QFileInfo(path).size() <= maxSize);
        lines += fileLines(path);
    }
    QVERIFY(!QFileInfo::exists(logPath() + QStringLiteral(".4")));
    QVERIFY(lines.size() > 4);
    // If 52 lines are left, the first must be message 248 and the last 299; a lost, repeated or
    // misplaced line breaks the count from there on.
    int expected = messages - lines.size();
    for (const QString &line : qAsConst(lines))
        QVERIFY2(line.endsWith(QStringLiteral("| [TEST] message %1").arg(expected++)),
                 qPrintable(line));
}

void TestLog::simultaneousLaunchesRotateOnceAndLoseNoLine()
{
    // History as a long-running installation has it, the current file a few
    // bytes below the limit: the first line of any launch moves it aside.
    writeFile(logPath() + QStringLiteral(".3"), "[OLD] third\n", 0600);
    writeFile(logPath() + QStringLiteral(".2"), "[OLD] second\n", 0600);
    writeFile(logPath() + QStringLiteral(".1"), "[OLD] first\n", 0600);
    // Lines are longer than the 40 bytes left.
    const QByteArray last = "[OLD] current\n";
    // 4194304 - 40 - 14 = 4194250 bytes of filler. The limit is written out because the children
    // set none and use the one the log starts with.
    const int fillerSize = 4 * 1024 * 1024 - 40 - last.size();
    QByteArray current;
    // Each round adds 99 characters and a newline; the last one has 50 bytes left and adds 49 and
    // a newline, so the size is met exactly and the file still ends in a whole line.
    while (current.size() < fillerSize)
        current += QByteArray(qMin(99, fillerSize - current.size() - 1), 'x') + '\n';
    QCOMPARE(current.size(), fillerSize);
    writeFile(logPath(), current + last, 0600);

    constexpr int launches = 20;
    const QString handshake = m_dataHome->filePath(QStringLiteral("handshake"));
    QVERIFY(QDir().mkpath(handshake));
    std::vector<std::unique_ptr<QProcess>> children;
    for (int n = 0; n < launches; ++n) {
        children.push_back(std::make_unique<QProcess>());
        // The children's output goes straight to the test's own, so there are no pipes to drain
        // while waiting.
        children.back()->setProcessChannelMode(QProcess::ForwardedChannels);
        children.back()->start(QCoreApplication::applicationFilePath(),
                               {QString::fromLatin1(burstChildArgument), handshake,
                                QStringLiteral("launch%1").arg(n)});
    }
    // Until the go file is made, the folder holds just the ready files, one for each launch name,
    // so their number is the number of launches waiting.
    QDeadlineTimer deadline(120000);
    while (QDir(handshake).entryList(QDir::Files).size() < launches && !deadline.hasExpired())
        QThread::msleep(10);
    QCOMPARE(QDir(handshake).entryList(QDir::Files).size(), launches);
    QFile go(handshake + QStringLiteral("/go"));
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    for (const auto &child : children) {
        QVERIFY(child->waitForFinished(120000));
        QCOMPARE(child->exitCode(), 0);
    }

    // Exactly one rotation: every old file moved one place, only the oldest gone.
    QCOMPARE(fileLines(logPath() + QStringLiteral(".3")), QStringList{"[OLD] second"});
    QCOMPARE(fileLines(logPath() + QStringLiteral(".2")), QStringList{"[OLD] first"});
    QCOMPARE(fileLines(logPath() + QStringLiteral(".1")).last(), QStringLiteral("[OLD] current"));
    QVERIFY(!QFileInfo::exists(logPath() + QStringLiteral(".4")));
    // Every launch's every line, once.
    const QStringList lines = fileLines(logPath());
    for (int n = 0; n < launches; ++n) {
        for (int line = 0; line < burstLines; ++line) {
            const QString text = QStringLiteral("| [BURST] launch%1 line %2").arg(n).arg(line);
            int found = 0;
            for (const QString &logged : lines)
                found += logged.endsWith(text) ? 1 : 0;
            QVERIFY2(found == 1, qPrintable(text));
        }
    }
}

void TestLog::filesAreThisUsersAlone()
{
    // An old file as an earlier version left it, open to everyone.
    writeFile(logPath() + QStringLiteral(".1"), "[OLD] first\n", 0644);
    // With an empty mask the system takes no permission bits away, so narrow modes can come only
    // from the log itself.
    const mode_t previousMask = umask(0);
    Log::instance()->setMaxFileSize(200);
    Log::instance()->start();
    for (int n = 0; n < 10; ++n)
        qInfo("[TEST] message %d", n);
    Log::stop();
    // Put back before the checks, since a failing one returns at once and would leave the empty
    // mask to later tests.
    umask(previousMask);

    for (const QString &suffix :
         {QString(), QStringLiteral(".1"), QStringLiteral(".2"), QStringLiteral(".3")}) {
        QFileInfo info(logPath() + suffix);
        QVERIFY2(info.exists(), qPrintable(info.filePath()));
        // Qt reports the owner's bits twice, as owner in 0x7000 and as user in 0x0700. The mask
        // drops the first set and leaves user, group and others, of which 0x0600 must remain.
        QCOMPARE(info.permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
    }
}

void TestLog::removedFileGivesWayToANewOne()
{
    // As rotations by other launches, or the user, may leave this one's file.
    Log::instance()->start();
    qInfo("[TEST] before");
    // The open descriptor still refers to the unlinked file, so a log that merely kept writing to
    // it would lose the next line along with "before".
    QVERIFY(QFile::remove(logPath()));
    qInfo("[TEST] after");
    Log::stop();

    const QStringList lines = fileLines(logPath());
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(QStringLiteral("| [TEST] after")));
}

void TestLog::heldLockStopsRotationAfterOneWait()
{
    // With 100 bytes of padding each line is over 150 bytes, so one fits below the limit and the
    // second calls for a rotation.
    Log::instance()->setMaxFileSize(300);
    Log::instance()->start();
    const QByteArray padding(100, 'p');
    qInfo("[TEST] first %s", padding.constData());

    // Another launch holds the lock, stopped in a debugger say.
    const int holder = open(QFile::encodeName(logPath()).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(holder >= 0);
    QCOMPARE(flock(holder, LOCK_EX), 0);
    qInfo("[TEST] second %s", padding.constData());
    // Not moved aside without the lock, and the line is not lost.
    QVERIFY(!QFileInfo::exists(logPath() + QStringLiteral(".1")));
    QCOMPARE(fileLines(logPath()).filter(QStringLiteral("[TEST] second")).size(), 1);

    // Given up for good: neither more lines nor the lock coming free make
    // this process wait or rotate again.
    qInfo("[TEST] third %s", padding.constData());
    // The only descriptor of that description, so closing it also releases the lock.
    close(holder);
    qInfo("[TEST] fourth %s", padding.constData());
    Log::stop();
    const QStringList lines = fileLines(logPath());
    QVERIFY(!QFileInfo::exists(logPath() + QStringLiteral(".1")));
    // The notice is written once for the run, not again for the third and fourth lines.
    QCOMPARE(lines.filter(QStringLiteral("appending without rotating")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("[TEST] ")).size(), 4);

    // The next start may rotate again.
    Log::instance()->start();
    // The file already holds more than 300 bytes, so this one line is enough to call for the
    // rotation.
    qInfo("[TEST] fifth %s", padding.constData());
    Log::stop();
    QVERIFY(QFileInfo::exists(logPath() + QStringLiteral(".1")));
}

void TestLog::stopRestoresPreviousHandler()
{
    capturedMessages.clear();
    // Installed before start(), so it is the handler the log finds and has to put back.
    const QtMessageHandler testHandler = qInstallMessageHandler(captureMessage);
    Log::instance()->start();
    qInfo("[TEST] while running");
    Log::stop();
    qInfo("[TEST] after stop");
    // QtTest's own handler returns before any check can fail and leave captureMessage in place for
    // later tests.
    qInstallMessageHandler(testHandler);

    // The first message is absent here, so a running log does not also hand its lines to the
    // handler it replaced.
    QCOMPARE(capturedMessages, QStringList{QStringLiteral("[TEST] after stop")});
    const QStringList lines = fileLines(logPath());
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(QStringLiteral("| [TEST] while running")));
}

void TestLog::unwritableFolderLogsToStderr()
{
    // A plain file where the data folder should be: no log folder can be made.
    const QString blocker = m_dataHome->filePath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A path below a plain file cannot be created by root either, which permission bits alone
    // would not ensure.
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));

    const QString stderrPath = m_dataHome->filePath(QStringLiteral("stderr.txt"));
    {
        // The inner scope ends the capture before the file is read, which flushes stderr and gives
        // the original back.
        StderrCapture capture(stderrPath);
        Log::instance()->start();
        qInfo("[TEST] still logging");
        Log::stop();
    }
    QVERIFY(Log::instance()->filePath().isEmpty());
    const QStringList lines = fileLines(stderrPath);
    // The log may add notices of its own ahead of the message, so only the last line is fixed.
    QVERIFY2(lines.size() >= 1, qPrintable(lines.join('\n')));
    QVERIFY(lines.last().endsWith(QStringLiteral("| [TEST] still logging")));
}

void TestLog::loggingRulesAreHonoured()
{
    QProcess child;
    // Includes the XDG_DATA_HOME set by init(), so the child logs into this test's folder. A child
    // is needed because Qt reads QT_LOGGING_RULES once, while the process starts up.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvane.quiet.info=false"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(loggingRulesChildArgument)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);

    const QString all = fileLines(logPath()).join(QLatin1Char('\n'));
    // Shows that the child logged at all; without it the next check would pass on an empty file.
    QVERIFY2(all.contains(QStringLiteral("let through")), qPrintable(all));
    QVERIFY(!all.contains(QStringLiteral("filtered out")));
}

int main(int argc, char **argv)
{
    // Child modes are picked before QtTest sees the arguments, which it would reject as unknown.
    // The count is checked first so that the argv entries a child reads exist.
    if (argc >= 2 && qstrcmp(argv[1], loggingRulesChildArgument) == 0)
        return runLoggingRulesChild(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], burstChildArgument) == 0)
        return runBurstChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_log.moc"
