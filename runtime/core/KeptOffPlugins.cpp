/*
 * Keeps two separate records of plugin libraries that are kept off: a JSON file in the data folder
 * and a list in memory for this start. tryAgain() and tryAllAgain() change only the file,
 * setAtThisStart() only the list in memory, so atThisStart() still returns a library after it has
 * been taken out of the file.
 */
#include "olauncher/KeptOffPlugins.h"

#include "olauncher/PrivateFile.h"
#include "olauncher/RuntimePaths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>

namespace {

struct KeptOff
{
    QMutex mutex;
    QVariantList entries;
};

KeptOff &keptOff()
{
    static KeptOff state;
    return state;
}

// The list: {"libraries": [{"library": <path>, ...}, ...]}.
const QString librariesKey = QStringLiteral("libraries");
const QString libraryKey = QStringLiteral("library");

// Empty when there is no data folder.
QString listPath()
{
    const QString folder = RuntimePaths::dataDirectory();
    if (folder.isEmpty())
        return QString();
    return KeptOffPlugins::listFileIn(folder);
}

enum class ListRead { Read, Absent, Unreadable };

// Read means that the file could be opened, not that it was valid: content that is no JSON object
// gives an empty list.
ListRead readList(const QString &path, QJsonObject *list)
{
    QFile file(path);
    if (!PrivateFile::open(file, QIODevice::ReadOnly))
        return file.exists() ? ListRead::Unreadable : ListRead::Absent;
    *list = QJsonDocument::fromJson(file.readAll()).object();
    return ListRead::Read;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

namespace KeptOffPlugins {

QVariantList atThisStart()
{
    QMutexLocker locker(&keptOff().mutex);
    return keptOff().entries;
}

void setAtThisStart(const QVariantList &entries)
{
    QMutexLocker locker(&keptOff().mutex);
    keptOff().entries = entries;
}

bool tryAgain(const QString &libraryPath)
{
    const QString path = listPath();
    if (path.isEmpty())
        return false;
    QJsonObject list;
    const ListRead read = readList(path, &list);
    // Without a file nothing is kept off, so there is nothing left to do and the call succeeds.
    if (read != ListRead::Read)
        return read == ListRead::Absent;

    QJsonArray libraries = librariesOf(list);
    // Goes backwards because removeAt() shifts the later entries down. Removing A from [A, B, A]
    // takes out index 2, then index 0, and leaves [B].
    for (int i = libraries.size() - 1; i >= 0; --i) {
        if (libraries.at(i).toObject().value(libraryKey).toString() == libraryPath)
            libraries.removeAt(i);
    }
    return writeListFile(path, libraries);
}

bool tryAllAgain(QStringList *libraries, QString *errorText)
{
    QStringList found;
    QString error;
    const QString path = listPath();
    QJsonObject list;
    // A missing data folder is an error here, while a missing file is a success with no libraries
    // found.
    const ListRead read = path.isEmpty() ? ListRead::Absent : readList(path, &list);
    if (path.isEmpty()) {
        error = QStringLiteral("no data folder for the list of plugins kept off");
    } else if (read == ListRead::Unreadable) {
        error = QStringLiteral("cannot read \"%1\": %2").arg(path, errnoText());
    } else if (read == ListRead::Read) {
        const QJsonArray entries = librariesOf(list);
        for (const QJsonValue &entry : entries)
            found.append(entry.toObject().value(libraryKey).toString());
        // An unreadable list goes too: it keeps nothing off, and the caller
        // asked for no list at all.
        QFile file(path);
        if (!file.remove()) {
            error = QStringLiteral("cannot remove \"%1\": %2").arg(path, file.errorString());
            // The list is still on disk, so none of its libraries may be reported as released.
            found.clear();
        }
    }
    // Either pointer may be null; otherwise it is set on failure too.
    if (libraries)
        *libraries = found;
    if (errorText)
        *errorText = error;
    return error.isEmpty();
}

QString listFileIn(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("plugins-kept-off.json"));
}

QJsonArray librariesOf(const QJsonObject &list)
{
    return list.value(librariesKey).toArray();
}

bool writeListFile(const QString &path, const QJsonArray &libraries)
{
    // An empty list is stored as no file at all, which readList() reports as Absent.
    if (libraries.isEmpty())
        return PrivateFile::removeOwn(path);
    return PrivateFile::replaceWhole(
        path, QJsonDocument(QJsonObject{{librariesKey, libraries}}).toJson(QJsonDocument::Compact));
}

} // namespace KeptOffPlugins
