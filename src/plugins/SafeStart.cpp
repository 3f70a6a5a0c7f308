#include "SafeStart.h"

#include "PluginLogging.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

const QString noteFileName = QStringLiteral("plugin-call.json");
const QString keptOffFileName = QStringLiteral("plugins-kept-off.json");

const QString libraryKey = QStringLiteral("library");
const QString idKey = QStringLiteral("id");
const QString callKey = QStringLiteral("call");
const QString whenKey = QStringLiteral("when");
const QString sizeKey = QStringLiteral("size");
const QString mtimeKey = QStringLiteral("mtime");
const QString hashKey = QStringLiteral("sha256");

QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Written aside and renamed into place, so a launcher killed while writing
// leaves the old file or the new one, never half of one.
bool writePrivateFile(const QString &path, const QJsonObject &content)
{
    const QString partPath = path + QStringLiteral(".part");
    QFile part(partPath);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QJsonDocument(content).toJson(QJsonDocument::Compact);
    const bool written = part.write(bytes) == bytes.size();
    part.close();
    if (!written || std::rename(QFile::encodeName(partPath).constData(),
                                QFile::encodeName(path).constData()) != 0) {
        QFile::remove(partPath);
        return false;
    }
    return true;
}

// Size and modification time: cheap enough to take before every call.
QJsonObject stampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QJsonObject();
    return QJsonObject{{sizeKey, info.size()}, {mtimeKey, info.lastModified().toMSecsSinceEpoch()}};
}

bool sameStamp(const QJsonObject &a, const QJsonObject &b)
{
    return !a.isEmpty() && a.value(sizeKey) == b.value(sizeKey) &&
           a.value(mtimeKey) == b.value(mtimeKey);
}

QString contentHashOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

void SafeStart::open(const QString &folder)
{
    m_folder = folder;
    if (m_folder.isEmpty()) {
        qCWarning(lcPlugins).noquote()
            << "no data folder: a plugin that ends the launcher is not kept off at the next start";
        return;
    }
    m_keptOff = readObject(keptOffPath()).value(QStringLiteral("libraries")).toArray();

    const QJsonObject note = readObject(notePath());
    if (note.isEmpty())
        return;
    QFile::remove(notePath());
    const QString library = note.value(libraryKey).toString();
    if (sameStamp(stampOf(library), note))
        keepOff(note);
    else
        qCInfo(lcPlugins).noquote()
            << QStringLiteral("the last launch ended during %1 of \"%2\", which has changed since;"
                              " it is tried again")
                   .arg(note.value(callKey).toString(), library);
}

void SafeStart::keepOff(const QJsonObject &note)
{
    QJsonObject entry = note;
    entry.insert(hashKey, contentHashOf(note.value(libraryKey).toString()));
    for (int i = m_keptOff.size() - 1; i >= 0; --i) {
        if (m_keptOff.at(i).toObject().value(libraryKey) == entry.value(libraryKey))
            m_keptOff.removeAt(i);
    }
    m_keptOff.append(entry);
    saveKeptOff();
}

QString SafeStart::reasonToSkip(const QString &libraryPath)
{
    for (int i = 0; i < m_keptOff.size(); ++i) {
        const QJsonObject entry = m_keptOff.at(i).toObject();
        if (entry.value(libraryKey).toString() != libraryPath)
            continue;
        if (sameStamp(stampOf(libraryPath), entry) &&
            contentHashOf(libraryPath) == entry.value(hashKey).toString()) {
            const QString id = entry.value(idKey).toString();
            return QStringLiteral("the launch of %1 ended during its %2 call%3; it stays off"
                                  " until the library file changes")
                .arg(entry.value(whenKey).toString(), entry.value(callKey).toString(),
                     id.isEmpty() ? QString() : QStringLiteral(" (plugin %1)").arg(id));
        }
        m_keptOff.removeAt(i);
        saveKeptOff();
        qCInfo(lcPlugins).noquote()
            << QStringLiteral("\"%1\" has changed since it ended a launch; it is tried again")
                   .arg(libraryPath);
        return QString();
    }
    return QString();
}

void SafeStart::beginCall(const QString &libraryPath, const QString &pluginId, const QString &call)
{
    if (m_folder.isEmpty())
        return;
    QJsonObject note = stampOf(libraryPath);
    note.insert(libraryKey, libraryPath);
    note.insert(idKey, pluginId);
    note.insert(callKey, call);
    note.insert(whenKey, QDateTime::currentDateTime().toString(Qt::ISODate));
    note.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    writePrivateFile(notePath(), note);
}

void SafeStart::endCall()
{
    if (!m_folder.isEmpty())
        QFile::remove(notePath());
}

QString SafeStart::notePath() const
{
    return QDir(m_folder).filePath(noteFileName);
}

QString SafeStart::keptOffPath() const
{
    return QDir(m_folder).filePath(keptOffFileName);
}

void SafeStart::saveKeptOff()
{
    if (m_keptOff.isEmpty()) {
        QFile::remove(keptOffPath());
        return;
    }
    if (!writePrivateFile(keptOffPath(), QJsonObject{{QStringLiteral("libraries"), m_keptOff}}))
        qCWarning(lcPlugins).noquote() << "cannot write" << keptOffPath();
}
