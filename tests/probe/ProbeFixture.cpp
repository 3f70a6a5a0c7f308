/*
 * Puts copies of the built probe libraries into plugin folders, each with a JSON configuration
 * beside it, and reads back the journals those copies write. A test usually takes a name from
 * freshLibraryName(), installs the probe under it, lets a launcher load the copy, and then filters
 * the parsed journal by call or process. The copy's path ties the steps together: the
 * configuration and the default journal are that path with a suffix added. Other helpers make
 * files that are no plugins and empty a folder between runs.
 */
#include "ProbeFixture.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace ProbeFixture {

QString builtLibraryPath(Library library)
{
    // The paths are macros the build must define as string literals. There is no default case, so
    // a compiler can warn about a library added to the enum but not here.
    switch (library) {
    case Library::Probe:
        return QStringLiteral(PROBE_PLUGIN_PATH);
    case Library::NotIPlugin:
        return QStringLiteral(PROBE_NOT_IPLUGIN_PATH);
    case Library::NotQtPlugin:
        return QStringLiteral(PROBE_NOT_QT_PLUGIN_PATH);
    case Library::OtherInterfaceId:
        return QStringLiteral(PROBE_OTHER_IID_PATH);
    case Library::OtherMetadataInterfaceId:
        return QStringLiteral(PROBE_METADATA_IID_PATH);
    case Library::OtherSdk:
        return QStringLiteral(PROBE_OTHER_SDK_PATH);
    case Library::MissingSymbol:
        return QStringLiteral(PROBE_MISSING_SYMBOL_PATH);
    }
    return QString();
}

QString loaderLockHolderPath()
{
    return QStringLiteral(PROBE_LOADER_LOCK_HOLDER_PATH);
}

QString freshLibraryName(const QString &stem)
{
    static QAtomicInt counter;
    // fetchAndAddRelaxed returns the value before the addition, hence the + 1: the first name for
    // "probe" is "libprobe1.so", the second call gives 2 whatever its stem.
    return QStringLiteral("lib%1%2.so").arg(stem).arg(counter.fetchAndAddRelaxed(1) + 1);
}

QString installProbe(const QString &folder, const QString &fileName, const QJsonObject &config,
                     Library library)
{
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")))
        return QString();
    const QString target = dir.absoluteFilePath(fileName);
    // QFile::copy refuses to overwrite, so a copy left from an earlier install has to go first.
    QFile::remove(target);
    if (!QFile::copy(builtLibraryPath(library), target))
        return QString();

    // The probe looks for exactly this name, its own library path plus ".json", when it is
    // constructed, so the file must be there before the library is loaded.
    QFile configFile(target + QStringLiteral(".json"));
    if (!configFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    configFile.write(QJsonDocument(config).toJson());
    return target;
}

QJsonObject exitingProbe(const QString &id, int exitCode)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("exitAfterStartMs"), 0},
            {QStringLiteral("exitCode"), exitCode}};
}

QString journalPathOf(const QString &libraryPath)
{
    return libraryPath + QStringLiteral(".journal");
}

QList<QJsonObject> readJournal(const QString &journalPath)
{
    QList<QJsonObject> lines;
    QFile journal(journalPath);
    if (!journal.open(QIODevice::ReadOnly))
        return lines;
    while (!journal.atEnd()) {
        // Blank lines are skipped, while a line that is not a JSON object is kept as an empty
        // object and shows up as an empty call name.
        const QByteArray line = journal.readLine().trimmed();
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

QStringList callsOf(const QList<QJsonObject> &journal)
{
    QStringList calls;
    for (const QJsonObject &line : journal)
        calls.append(line.value(QStringLiteral("call")).toString());
    return calls;
}

QStringList callsOfProcess(const QList<QJsonObject> &journal, qint64 pid)
{
    QStringList calls;
    for (const QJsonObject &line : journal) {
        if (line.value(QStringLiteral("pid")).toVariant().toLongLong() == pid)
            calls.append(line.value(QStringLiteral("call")).toString());
    }
    return calls;
}

QList<QJsonObject> callsNamed(const QList<QJsonObject> &journal, const QString &call)
{
    QList<QJsonObject> found;
    for (const QJsonObject &line : journal) {
        if (line.value(QStringLiteral("call")).toString() == call)
            found.append(line);
    }
    return found;
}

QString writeTextFile(const QString &folder, const QString &fileName)
{
    QDir dir(folder);
    dir.mkpath(QStringLiteral("."));
    QFile file(dir.absoluteFilePath(fileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write("Not a plugin.\nJust some notes left in the plugin folder.\n");
    return file.fileName();
}

QString writeJunkLibrary(const QString &folder, const QString &fileName)
{
    QDir dir(folder);
    dir.mkpath(QStringLiteral("."));
    QFile file(dir.absoluteFilePath(fileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    // Left uninitialized because the next call fills it completely: 4096 bytes are 1024 values of
    // four bytes.
    QByteArray bytes(4096, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          bytes.size() / int(sizeof(quint32)));
    file.write(bytes);
    return file.fileName();
}

bool resetFolder(const QString &folder)
{
    QDir dir(folder);
    if (dir.exists() && !dir.removeRecursively())
        return false;
    return dir.mkpath(QStringLiteral("."));
}

} // namespace ProbeFixture
