// Every ELF file of the launcher's folder, built and installed, finds its
// libraries only relative to itself: no build folder (which may be gone, or
// belong to someone else), and no empty or relative entry, which the loader
// resolves against the current folder, where anyone may plant a library.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int WaitMs = 120000;

bool isElf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\x7f"
                                                                        "ELF");
}

// Regular ELF files below `folder`; version links of a library are skipped,
// the file they point to is in the list.
QStringList elfFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).isSymLink() && isElf(path))
            files.append(path);
    }
    files.sort();
    return files;
}

// The search entries of the file's DT_RUNPATH and DT_RPATH, as readelf
// prints them; an empty entry stays in the list as an empty string.
bool searchPaths(const QString &path, QStringList *entries, QString *error)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral("-W"), path});
    if (!readelf.waitForFinished(WaitMs) || readelf.exitCode() != 0) {
        *error = QStringLiteral("readelf failed on ") + path + QLatin1Char(' ') +
                 QString::fromLocal8Bit(readelf.readAllStandardError());
        return false;
    }
    const QStringList lines = QString::fromUtf8(readelf.readAllStandardOutput()).split('\n');
    for (const QString &line : lines) {
        if (!line.contains(QLatin1String("(RUNPATH)")) && !line.contains(QLatin1String("(RPATH)")))
            continue;
        const int open = line.indexOf('[');
        const int close = line.lastIndexOf(']');
        if (open < 0 || close < open) {
            *error = QStringLiteral("unreadable line: ") + line;
            return false;
        }
        *entries += line.mid(open + 1, close - open - 1).split(':');
    }
    return true;
}

bool isOriginRelative(const QString &entry)
{
    return entry == QLatin1String("$ORIGIN") || entry.startsWith(QLatin1String("$ORIGIN/"));
}

// The folder holding the installed executable, as the link in bin/ names it.
QString installedAppFolder(const QString &prefix)
{
    return QFileInfo(QFileInfo(prefix + QStringLiteral("/bin/orvane")).canonicalFilePath())
        .absolutePath();
}

} // namespace

class RunpathsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void onlyOriginRelativeEntries_data();
    void onlyOriginRelativeEntries();

private:
    QTemporaryDir m_prefix;
};

void RunpathsTest::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(ORVANE_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(ORVANE_BUILD_DIR),
                   QStringLiteral("--prefix"), m_prefix.path()});
    QVERIFY(install.waitForFinished(WaitMs));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
}

void RunpathsTest::onlyOriginRelativeEntries_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("build tree") << QStringLiteral(ORVANE_BIN_DIR);
    QTest::newRow("installed") << installedAppFolder(m_prefix.path());
}

void RunpathsTest::onlyOriginRelativeEntries()
{
    QFETCH(QString, folder);

    const QStringList files = elfFiles(folder);
    // The launcher, its runtime library and the sample plugins at least.
    const QStringList names = [&] {
        QStringList relative;
        for (const QString &file : files)
            relative.append(QDir(folder).relativeFilePath(file));
        return relative;
    }();
    QVERIFY2(names.contains(QStringLiteral("orvane")), qPrintable(names.join(' ')));
    QVERIFY2(names.filter(QRegularExpression(QStringLiteral("^libOLauncher\\.so"))).size() == 1,
             qPrintable(names.join(' ')));
    QVERIFY2(names.filter(QRegularExpression(QStringLiteral("^xplugins/"))).size() >= 3,
             qPrintable(names.join(' ')));

    for (const QString &file : files) {
        QStringList entries;
        QString error;
        QVERIFY2(searchPaths(file, &entries, &error), qPrintable(error));
        for (const QString &entry : entries) {
            QVERIFY2(isOriginRelative(entry),
                     qPrintable(QStringLiteral("%1 searches \"%2\" (all: %3)")
                                    .arg(file, entry, entries.join(':'))));
        }
    }
}

QTEST_GUILESS_MAIN(RunpathsTest)
#include "tst_runpaths.moc"
