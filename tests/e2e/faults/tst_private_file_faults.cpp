// Every path on the launcher's list of files, with every shape that is not
// the one the launcher expects there, against the real launcher: it serves
// and ends within its bound, stays one primary and delivers a second launch's
// link; the shape is set aside with a warning naming the path and what it
// was, and nothing else is removed. The rows come from the list itself, and a
// full launch under strace shows that no path outside the list is opened.
// The files the launcher writes at every launch go on in a fresh file where
// something was set aside.

#include "LauncherSandbox.h"
#include "PluginIds.h"
#include "ProbeFixture.h"

#include "olauncher/LauncherFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using LauncherFiles::Entry;
using LauncherFiles::Folder;
using PrivateFile::Shape;

namespace {

const QString LockName = QStringLiteral("orvane-instance");
const QString ServerName = QStringLiteral("orvane-commands");
const QByteArray PreciousText = "the user's own file, not the launcher's\n";
// A launch serves, and a second one ends, well within this on a loaded
// 2-core machine and in the sanitizer build; a path that makes a launch wait
// makes it wait for ever.
constexpr int LaunchBoundMs = 30000;
// The log rotates at this size.
constexpr qint64 LogRotationBytes = 4 * 1024 * 1024;
// Where the suite, as root, gives things away.
constexpr uid_t OtherUid = 65534;

// A shape found at a path, how to make it, and the words of the warning.
struct Found
{
    const char *name;
    const char *word;
};

const Found Fifo{"FIFO", "a FIFO"};
const Found LinkToFile{"link to a file", "a symbolic link"};
const Found LinkToFolder{"link to a folder", "a symbolic link"};
const Found DanglingLink{"dangling link", "a symbolic link"};
const Found AFolder{"folder", "a folder"};
const Found AFile{"file", "a regular file"};
const Found Mode000{"mode 000", "mode 000"};
const Found OtherUsers{"another user's", "of another user"};

QList<Found> shapesAgainst(Shape expected)
{
    QList<Found> shapes{Fifo, LinkToFile, LinkToFolder, DanglingLink};
    if (expected != Shape::Folder)
        shapes << AFolder;
    if (expected != Shape::RegularFile)
        shapes << AFile;
    if (expected == Shape::RegularFile)
        shapes << Mode000;
    shapes << OtherUsers;
    return shapes;
}

Found foundNamed(const QString &name, Shape expected)
{
    for (const Found &found : shapesAgainst(expected)) {
        if (name == QLatin1String(found.name))
            return found;
    }
    return Fifo;
}

QString folderOf(const LauncherSandbox &sandbox, Folder folder)
{
    switch (folder) {
    case Folder::Runtime:
        return sandbox.runtimeDirectory() + QStringLiteral("/orvane");
    case Folder::Config:
        return sandbox.configHome() + QStringLiteral("/orvane");
    case Folder::Data:
        return sandbox.dataHome() + QStringLiteral("/orvane");
    case Folder::Cache:
        break;
    }
    return sandbox.cacheHome() + QStringLiteral("/orvane");
}

bool makePrivateFolder(const QString &path)
{
    return QDir().mkpath(path) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The user's own things a link may point to.
struct Targets
{
    QString file;
    QString folder;
};

// A socket as a launcher of another user would leave it.
bool makeSocket(const QByteArray &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound =
        fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return bound;
}

bool putInTheWay(const QString &path, const QString &shape, const Targets &targets,
                 Shape expected)
{
    const QByteArray native = QFile::encodeName(path);
    if (!makePrivateFolder(QFileInfo(path).path()))
        return false;
    if (shape == QLatin1String(Fifo.name))
        return mkfifo(native.constData(), 0600) == 0;
    if (shape == QLatin1String(LinkToFile.name))
        return QFile::link(targets.file, path);
    if (shape == QLatin1String(LinkToFolder.name))
        return QFile::link(targets.folder, path);
    if (shape == QLatin1String(DanglingLink.name))
        return QFile::link(targets.file + QStringLiteral(".gone"), path);
    if (shape == QLatin1String(AFolder.name))
        return QDir().mkdir(path) && writeFile(path + QStringLiteral("/keep"), PreciousText);
    if (shape == QLatin1String(AFile.name))
        return writeFile(path, PreciousText);
    if (shape == QLatin1String(Mode000.name))
        return writeFile(path, PreciousText) && chmod(native.constData(), 0) == 0;
    // Another user's: what the launcher expects there, but not its user's.
    bool made = false;
    if (expected == Shape::Folder)
        made = QDir().mkdir(path);
    else if (expected == Shape::Socket)
        made = makeSocket(native);
    else
        made = writeFile(path, PreciousText);
    return made && chown(native.constData(), OtherUid, OtherUid) == 0;
}

// What was put in the way, found again, unchanged, where it was moved.
bool isKeptAside(const QString &aside, const QString &shape, const Targets &targets)
{
    struct stat st;
    if (lstat(QFile::encodeName(aside).constData(), &st) != 0)
        return false;
    const QString linkTarget = QFileInfo(aside).symLinkTarget();
    if (shape == QLatin1String(Fifo.name))
        return S_ISFIFO(st.st_mode);
    if (shape == QLatin1String(LinkToFile.name))
        return S_ISLNK(st.st_mode) && linkTarget == targets.file;
    if (shape == QLatin1String(LinkToFolder.name))
        return S_ISLNK(st.st_mode) && linkTarget == targets.folder;
    if (shape == QLatin1String(DanglingLink.name))
        return S_ISLNK(st.st_mode);
    if (shape == QLatin1String(AFolder.name))
        return S_ISDIR(st.st_mode) && QFileInfo::exists(aside + QStringLiteral("/keep"));
    if (shape == QLatin1String(Mode000.name))
        return S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0 && st.st_size == PreciousText.size();
    if (shape == QLatin1String(AFile.name))
        return S_ISREG(st.st_mode) && st.st_size == PreciousText.size();
    return st.st_uid == OtherUid;
}

QString textOf(const QString &path)
{
    const QFileInfo info(path);
    QFile file(path);
    return info.isFile() && !info.isSymLink() && file.open(QIODevice::ReadOnly)
               ? QString::fromUtf8(file.readAll())
               : QString();
}

// The launcher with a probe as its command-line handler, journaling what it
// is handed; the real plugin whose file is tried, probes elsewhere.
class TrialLauncher
{
public:
    explicit TrialLauncher(LauncherFiles::User user)
        : m_journal(m_sandbox.root() + QStringLiteral("/calls.journal"))
    {
        m_sandbox.addProbe({{"id", PluginIds::commandLine},
                            {"offers", QJsonArray{"ICommandLine"}},
                            {"journal", m_journal}});
        if (user == LauncherFiles::User::MainWindow)
            m_ready = m_sandbox.addSamplePlugin(QStringLiteral("libmainwindow.so"));
        else
            m_sandbox.addProbe({{"id", PluginIds::mainWindow},
                                {"offers", QJsonArray{"IMainWindow"}},
                                {"journal", m_journal}});
        if (user == LauncherFiles::User::Statistics)
            m_ready = m_sandbox.addSamplePlugin(QStringLiteral("libstatistics.so"));
    }

    bool isValid() const { return m_sandbox.isValid() && m_ready; }
    LauncherSandbox &sandbox() { return m_sandbox; }

    QStringList handled() const
    {
        QStringList arguments;
        for (const QJsonObject &call : ProbeFixture::callsNamed(
                 ProbeFixture::readJournal(m_journal), QStringLiteral("handleCommandLine")))
            arguments << call.value(QStringLiteral("arg")).toString();
        return arguments;
    }

    // Until the handler holds `argument`: the primary serves from then on.
    bool waitForHandled(const QString &argument) const
    {
        return LauncherSandbox::waitFor([&] { return handled().contains(argument); },
                                        LaunchBoundMs);
    }

private:
    LauncherSandbox m_sandbox;
    QString m_journal;
    bool m_ready = true;
};

QString describeEntry(const Entry &entry, const QString &name)
{
    static const char *const folders[] = {"runtime", "config", "data", "cache"};
    return QStringLiteral("%1 %2").arg(QLatin1String(folders[int(entry.folder)]), name);
}

} // namespace

class PrivateFileFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void somethingElseInPlaceOfAKeptFile_data();
    void somethingElseInPlaceOfAKeptFile();
    void somethingElseAtALauncherPath_data();
    void somethingElseAtALauncherPath();
    void unusableInstanceLockIsAnError();
    void everyPathOpenedIsOnTheList();
    void readmeNamesEveryPath();
};

void PrivateFileFaultsTest::somethingElseInPlaceOfAKeptFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    for (const char *file : {"statistics/session", "statistics/spool.jsonl", "registry.ini",
                             "logs/orvane.log", "plugins-kept-off.json"}) {
        for (const Found &kind : {Fifo, LinkToFile, AFolder})
            QTest::addRow("%s is a %s", file, kind.name) << QString::fromLatin1(file) << kind.name;
    }
}

void PrivateFileFaultsTest::somethingElseInPlaceOfAKeptFile()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(sandbox.addSamplePlugin(QStringLiteral("libstatistics.so")));
    // Ends its event loop soon after the start, through the same close as a
    // termination signal takes.
    sandbox.addProbe({{QStringLiteral("id"), PluginIds::mainWindow},
                      {QStringLiteral("exitAfterStartMs"), 300}});
    const QString folder = file.startsWith(QLatin1String("registry"))
                               ? folderOf(sandbox, Folder::Config)
                               : folderOf(sandbox, Folder::Data);
    const QString path = folder + QLatin1Char('/') + file;
    const Targets targets{sandbox.homeDirectory() + QStringLiteral("/notes.txt"),
                          sandbox.homeDirectory() + QStringLiteral("/games")};
    QVERIFY(writeFile(targets.file, PreciousText));
    QVERIFY(putInTheWay(path, kind, targets, Shape::RegularFile));

    QProcess *primary = sandbox.start();
    const LauncherRun run = sandbox.waitForExit(primary, LaunchBoundMs);
    QVERIFY2(run.finished && !run.crashed && run.exitCode == 0, qPrintable(sandbox.describe(run)));

    // The log's own file is set aside before there is a log to say it in.
    const QString warnings = textOf(run.stderrPath) + textOf(sandbox.logFilePath());
    QVERIFY2(warnings.contains(QStringLiteral("\"%1\" is ").arg(path)) &&
                 warnings.contains(QLatin1String(foundNamed(kind, Shape::RegularFile).word)),
             qPrintable(sandbox.describe(run)));
    QVERIFY(isKeptAside(path + QStringLiteral(".set-aside"), kind, targets));
    QCOMPARE(textOf(targets.file).toUtf8(), PreciousText);
    // The launcher's own files go on in a fresh file.
    const QString spool = textOf(folderOf(sandbox, Folder::Data) +
                                 QStringLiteral("/statistics/spool.jsonl"));
    QVERIFY2(spool.contains("Launcher_Start_Success") && spool.contains("Launcher_Closed"),
             qPrintable(spool));
    QVERIFY(textOf(sandbox.logFilePath()).contains("[LAUNCH]"));
    QVERIFY(!sandbox.registryValue(QStringLiteral("Installation/InstallationId")).isNull());
}

void PrivateFileFaultsTest::somethingElseAtALauncherPath_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("shape");
    const QVector<Entry> &entries = LauncherFiles::entries();
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries.at(i);
        // Paths of another system, names made new (O_EXCL) at run time,
        // files touched only when their owner writes a change, and the
        // folders the private-folder checks refuse (their own test tries
        // those) are not there to be tried.
        if (!LauncherFiles::usedHere(entry) || entry.touched == LauncherFiles::Touched::Writing ||
            entry.touched == LauncherFiles::Touched::FolderCheck ||
            QByteArray(entry.name).contains("<id>"))
            continue;
        const QList<int> numbers = entry.touched == LauncherFiles::Touched::Rotation
                                       ? QList<int>{1, 3}
                                       : QList<int>{1};
        for (int n : numbers) {
            const QString name = LauncherFiles::fileName(entry, LockName, ServerName, n);
            for (const Found &found : shapesAgainst(entry.shape))
                QTest::addRow("%s is a %s", qPrintable(describeEntry(entry, name)), found.name)
                    << i << n << QString::fromLatin1(found.name);
        }
    }
}

void PrivateFileFaultsTest::somethingElseAtALauncherPath()
{
    QFETCH(int, entry);
    QFETCH(int, n);
    QFETCH(QString, shape);
    const Entry &listed = LauncherFiles::entries().at(entry);
    if (shape == QLatin1String(OtherUsers.name) && geteuid() != 0)
        QSKIP("only root can give a file to another user");

    TrialLauncher launcher(listed.user);
    LauncherSandbox &sandbox = launcher.sandbox();
    QVERIFY2(launcher.isValid(), qPrintable(sandbox.errorText()));
    const QString path = folderOf(sandbox, listed.folder) + QLatin1Char('/') +
                         LauncherFiles::fileName(listed, LockName, ServerName, n);
    const Targets targets{sandbox.homeDirectory() + QStringLiteral("/notes.txt"),
                          sandbox.homeDirectory() + QStringLiteral("/games")};
    QVERIFY(writeFile(targets.file, PreciousText));
    QVERIFY(QDir().mkpath(targets.folder));
    QVERIFY(writeFile(targets.folder + QStringLiteral("/save.dat"), PreciousText));
    QVERIFY(putInTheWay(path, shape, targets, listed.shape));
    if (listed.touched == LauncherFiles::Touched::Rotation) {
        // The first line of the launch rotates the log.
        QVERIFY(makePrivateFolder(QFileInfo(sandbox.logFilePath()).path()));
        QVERIFY(writeFile(sandbox.logFilePath(), QByteArray(LogRotationBytes, 'x') + '\n'));
    }

    // The primary serves: its own argument reached the handler.
    QProcess *primary = sandbox.start({QStringLiteral("first")});
    if (!launcher.waitForHandled(QStringLiteral("first")))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(primary))));

    // One primary: a second launch hands its link over and ends.
    const QString link = QStringLiteral("orvane://play?id=7");
    const LauncherRun second = sandbox.run({link}, LaunchBoundMs);
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(sandbox.describe(second)));
    QVERIFY(launcher.waitForHandled(link));
    QCOMPARE(sandbox.runningLauncherPids().size(), 1);

    // And it ends when asked.
    primary->terminate();
    const LauncherRun run = sandbox.waitForExit(primary, LaunchBoundMs);
    QVERIFY2(run.finished && !run.crashed && run.exitCode == 0, qPrintable(sandbox.describe(run)));

    // Set aside with a warning naming the path and what was there. The
    // log's own files are set aside where only stderr can say so.
    const Found found = foundNamed(shape, listed.shape);
    const QString warnings = textOf(run.stderrPath) + textOf(sandbox.logFilePath());
    QVERIFY2(warnings.contains(QStringLiteral("\"%1\" is ").arg(path)) &&
                 warnings.contains(QLatin1String(found.word)),
             qPrintable(sandbox.describe(run)));
    QVERIFY2(isKeptAside(path + QStringLiteral(".set-aside"), shape, targets),
             qPrintable(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::System |
                                                                QDir::Hidden)
                            .join(QLatin1Char(' '))));
    // Nothing of the user's lost.
    QCOMPARE(textOf(targets.file).toUtf8(), PreciousText);
    QCOMPARE(textOf(targets.folder + QStringLiteral("/save.dat")).toUtf8(), PreciousText);
}

void PrivateFileFaultsTest::unusableInstanceLockIsAnError()
{
    TrialLauncher launcher(LauncherFiles::User::Host);
    LauncherSandbox &sandbox = launcher.sandbox();
    QVERIFY2(launcher.isValid(), qPrintable(sandbox.errorText()));
    // A FIFO at the lock's path, and every name it could be set aside to
    // taken: the lock can be neither used nor cleared.
    const QString folder = folderOf(sandbox, Folder::Runtime);
    const QString lock = folder + QLatin1Char('/') + LockName + QStringLiteral(".lock");
    QVERIFY(makePrivateFolder(folder));
    QCOMPARE(mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
    QVERIFY(writeFile(lock + QStringLiteral(".set-aside"), PreciousText));
    for (int n = 2; n <= 20; ++n)
        QVERIFY(writeFile(lock + QStringLiteral(".set-aside-%1").arg(n), PreciousText));

    const LauncherRun run = sandbox.run({QStringLiteral("first")}, LaunchBoundMs);
    QVERIFY2(run.finished && run.exitCode == 5, qPrintable(sandbox.describe(run)));
    const QString message = QStringLiteral("the instance lock \"%1\" cannot be used").arg(LockName);
    QVERIFY2(textOf(run.stderrPath).contains(message), qPrintable(sandbox.describe(run)));
    QVERIFY2(textOf(sandbox.logFilePath()).contains(message), qPrintable(sandbox.describe(run)));
    // It never ran as a primary: no plugin was handed anything, no socket.
    QVERIFY(launcher.handled().isEmpty());
    QVERIFY(!QFileInfo::exists(folder + QLatin1Char('/') + ServerName));
    struct stat st;
    QVERIFY(lstat(QFile::encodeName(lock).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
}

void PrivateFileFaultsTest::everyPathOpenedIsOnTheList()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("strace is not installed (scripts/setup.sh installs it)");
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    // A full launch: every sample plugin, a second launch handing a link
    // over, an orderly end.
    for (const QString &plugin : LauncherSandbox::builtPluginNames())
        QVERIFY(sandbox.addSamplePlugin(plugin));

    const auto traced = [&](const QString &traceName, const QStringList &arguments) {
        auto *process = new QProcess;
        QProcessEnvironment environment = sandbox.environment();
        // The leak check stops the process with ptrace, which strace holds.
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                   QStringLiteral(":detect_leaks=0"));
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(sandbox.root());
        process->setStandardOutputFile(sandbox.root() + QLatin1Char('/') + traceName +
                                       QStringLiteral(".out"));
        process->setStandardErrorFile(sandbox.root() + QLatin1Char('/') + traceName +
                                      QStringLiteral(".err"));
        process->start(strace, QStringList{QStringLiteral("-f"), QStringLiteral("-qq"),
                                           QStringLiteral("-e"),
                                           QStringLiteral("trace=%file,bind,connect"),
                                           QStringLiteral("-o"),
                                           sandbox.root() + QLatin1Char('/') + traceName}
                                   << sandbox.executablePath() << arguments);
        return process;
    };
    std::unique_ptr<QProcess> primary(traced(QStringLiteral("primary.trace"), {}));
    QVERIFY(primary->waitForStarted());
    QVERIFY(sandbox.waitForLogMessage(QStringLiteral("[LAUNCH]"), LaunchBoundMs));
    // The primary listens once its socket is there.
    const QString socket = folderOf(sandbox, Folder::Runtime) + QLatin1Char('/') + ServerName;
    QVERIFY(LauncherSandbox::waitFor([&] { return QFileInfo::exists(socket); }, LaunchBoundMs));
    std::unique_ptr<QProcess> second(
        traced(QStringLiteral("second.trace"), {QStringLiteral("orvane://play?id=7")}));
    QVERIFY(second->waitForFinished(LaunchBoundMs));
    QCOMPARE(second->exitCode(), 0);
    const QList<qint64> launchers = sandbox.runningLauncherPids();
    QCOMPARE(launchers.size(), 1);
    ::kill(pid_t(launchers.first()), SIGTERM);
    QVERIFY(primary->waitForFinished(LaunchBoundMs));

    const QList<QPair<Folder, QString>> folders{
        {Folder::Runtime, folderOf(sandbox, Folder::Runtime)},
        {Folder::Config, folderOf(sandbox, Folder::Config)},
        {Folder::Data, folderOf(sandbox, Folder::Data)},
        {Folder::Cache, folderOf(sandbox, Folder::Cache)}};
    const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    QStringList unlisted;
    int seen = 0;
    for (const QString &traceName : {QStringLiteral("primary.trace"), QStringLiteral("second.trace")}) {
        const QString trace = textOf(sandbox.root() + QLatin1Char('/') + traceName);
        QVERIFY(!trace.isEmpty());
        auto matches = quoted.globalMatch(trace);
        while (matches.hasNext()) {
            const QString path = QDir::cleanPath(matches.next().captured(1));
            for (const auto &folder : folders) {
                if (!path.startsWith(folder.second + QLatin1Char('/')))
                    continue;
                ++seen;
                const QString relative = path.mid(folder.second.size() + 1);
                if (!LauncherFiles::isListed(folder.first, relative, LockName, ServerName) &&
                    !unlisted.contains(path))
                    unlisted << path;
            }
        }
    }
    QVERIFY(seen > 0);
    QVERIFY2(unlisted.isEmpty(), qPrintable(unlisted.join(QLatin1Char('\n'))));
}

void PrivateFileFaultsTest::readmeNamesEveryPath()
{
    const QString readme = textOf(QStringLiteral(ORVANE_SOURCE_DIR "/README.md"));
    const int start = readme.indexOf(QLatin1String("## Files and folders"));
    QVERIFY(start >= 0);
    const QString section = readme.mid(start, readme.indexOf(QLatin1String("\n## "), start + 1) - start);
    for (const Entry &entry : LauncherFiles::entries()) {
        // A temporary file is named in its file's row.
        QString name = QString::fromLatin1(entry.name)
                           .replace(QLatin1String("<lock>"), QLatin1String("<InstanceLockName>"))
                           .replace(QLatin1String("<server>"), QLatin1String("<CommandServerName>"));
        if (name.endsWith(QLatin1String(".<id>")) && !name.contains(QLatin1String("session")))
            name.chop(5);
        QVERIFY2(section.contains(QLatin1Char('`') + name) || section.contains(QLatin1Char('/') + name),
                 qPrintable(name));
    }
}

QTEST_GUILESS_MAIN(PrivateFileFaultsTest)
#include "tst_private_file_faults.moc"
