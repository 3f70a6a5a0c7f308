// The files the launcher keeps, each replaced by something that is not a
// regular file: a FIFO (opening it would wait for a writer forever), a link
// to a file of the user's (writing through it would spoil that file) and a
// folder. The launcher still starts, works and ends promptly; the
// thing in the way is moved aside, not removed, with a warning naming it;
// a link's target is left as it was.
#include "LauncherSandbox.h"
#include "PluginIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QByteArray preciousText = "the user's own file, not the launcher's\n";

QString keptFilePath(const LauncherSandbox &sandbox, const QString &file)
{
    if (file == QLatin1String("session mark"))
        return sandbox.dataHome() + QStringLiteral("/orvane/statistics/session");
    if (file == QLatin1String("spool"))
        return sandbox.dataHome() + QStringLiteral("/orvane/statistics/spool.jsonl");
    if (file == QLatin1String("registry store"))
        return sandbox.registryFilePath();
    if (file == QLatin1String("kept-off list"))
        return sandbox.dataHome() + QStringLiteral("/orvane/plugins-kept-off.json");
    return sandbox.logFilePath();
}

// Puts `kind` where the launcher keeps its file, in a folder as private as
// the launcher makes its own.
bool putInTheWay(const QString &path, const QString &kind, const QString &linkTarget)
{
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("FIFO"))
        return mkfifo(native.constData(), 0600) == 0;
    if (kind == QLatin1String("folder"))
        return QDir().mkdir(path) &&
               QFile(path + QStringLiteral("/keep")).open(QIODevice::WriteOnly);
    QFile target(linkTarget);
    return target.open(QIODevice::WriteOnly) && target.write(preciousText) == preciousText.size() &&
           QFile::link(linkTarget, path);
}

// What was put in the way, found again where it was moved.
bool isKeptAside(const QString &path, const QString &kind, const QString &linkTarget)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (kind == QLatin1String("FIFO"))
        return S_ISFIFO(st.st_mode);
    if (kind == QLatin1String("folder"))
        return S_ISDIR(st.st_mode) && QFileInfo::exists(path + QStringLiteral("/keep"));
    return S_ISLNK(st.st_mode) && QFileInfo(path).symLinkTarget() == linkTarget;
}

QString wordFor(const QString &kind)
{
    if (kind == QLatin1String("link"))
        return QStringLiteral("a symbolic link");
    return QStringLiteral("a ") + kind;
}

bool saysSo(const QString &text, const QString &path, const QString &kind)
{
    return text.contains(QLatin1Char('"') + path + QLatin1Char('"')) &&
           text.contains(wordFor(kind));
}

// Only a regular file: reading the FIFO would block the test itself.
QString readAll(const QString &path)
{
    const QFileInfo info(path);
    QFile file(path);
    return info.isFile() && !info.isSymLink() && file.open(QIODevice::ReadOnly)
               ? QString::fromUtf8(file.readAll())
               : QString();
}

} // namespace

class PrivateFileFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void somethingElseInPlaceOfAKeptFile_data();
    void somethingElseInPlaceOfAKeptFile();
};

void PrivateFileFaultsTest::somethingElseInPlaceOfAKeptFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    for (const char *file : {"session mark", "spool", "registry store", "log", "kept-off list"}) {
        for (const char *kind : {"FIFO", "link", "folder"})
            QTest::addRow("%s is a %s", file, kind) << QString::fromLatin1(file) << kind;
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
    const QString path = keptFilePath(sandbox, file);
    const QString linkTarget = sandbox.homeDirectory() + QStringLiteral("/notes.txt");
    QVERIFY(putInTheWay(path, kind, linkTarget));

    QProcess *primary = sandbox.start();
    // A close takes a few seconds at most; the bound is for a loaded machine.
    const LauncherRun run = sandbox.waitForExit(primary, 30000);
    QVERIFY2(run.finished && !run.crashed && run.exitCode == 0, qPrintable(sandbox.describe(run)));

    // The log's own file is set aside before there is a log to say it in.
    const QString warnings = readAll(run.stderrPath) + readAll(sandbox.logFilePath());
    QVERIFY2(saysSo(warnings, path, kind), qPrintable(sandbox.describe(run)));
    QVERIFY(isKeptAside(path + QStringLiteral(".set-aside"), kind, linkTarget));
    if (kind == QLatin1String("link"))
        QCOMPARE(readAll(linkTarget).toUtf8(), preciousText);
    // The launcher's own files go on in a fresh file.
    const QString spool = readAll(keptFilePath(sandbox, QStringLiteral("spool")));
    QVERIFY2(spool.contains("Launcher_Start_Success") && spool.contains("Launcher_Closed"),
             qPrintable(spool));
    QVERIFY(readAll(sandbox.logFilePath()).contains("[LAUNCH]"));
    QVERIFY(!sandbox.registryValue(QStringLiteral("Installation/InstallationId")).isNull());
}

QTEST_GUILESS_MAIN(PrivateFileFaultsTest)
#include "tst_private_file_faults.moc"
