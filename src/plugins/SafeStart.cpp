#include "SafeStart.h"

#include "CrashRecord.h"
#include "PluginLogging.h"

#include <olauncher/PrivateFile.h>
#include <olauncher/ProcessOwner.h>

#include "olauncher/KeptOffPlugins.h"
#include "olauncher/Log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString keptOffFileName = QStringLiteral("plugins-kept-off.json");

const QString instanceKey = QStringLiteral("instance");
const QString pidKey = QStringLiteral("pid");
const QString startedKey = QStringLiteral("started");
const QString launchedKey = QStringLiteral("launched");
const QString libraryKey = QStringLiteral("library");
const QString idKey = QStringLiteral("id");
const QString callKey = QStringLiteral("call");
const QString whenKey = QStringLiteral("when");
const QString causeKey = QStringLiteral("cause");
const QString sizeKey = QStringLiteral("size");
const QString mtimeKey = QStringLiteral("mtime");
const QString hashKey = QStringLiteral("sha256");
const QString suspectKey = QStringLiteral("suspect");
const QString crashKey = QStringLiteral("crash");
const QString crashLibraryKey = QStringLiteral("crashLibrary");
const QString terminatedKey = QStringLiteral("terminated");

QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!PrivateFile::open(file, QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Written aside and renamed into place, so a launcher killed while writing
// leaves the old file or the new one, never half of one.
bool writePrivateFile(const QString &path, const QJsonObject &content)
{
    const QString partPath = path + QStringLiteral(".part");
    QFile part(partPath);
    if (!PrivateFile::open(part, QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QJsonDocument(content).toJson(QJsonDocument::Compact);
    const bool written = part.write(bytes) == bytes.size();
    part.close();
    if (!written || !PrivateFile::prepareToReplace(path) ||
        std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(path).constData()) !=
            0) {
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

bool ownerRuns(const QJsonObject &note)
{
    const qint64 pid = note.value(pidKey).toVariant().toLongLong();
    const qint64 started = note.value(startedKey).toVariant().toLongLong();
    return pid > 0 && started > 0 && ProcessOwner::startTimeOf(pid) == started;
}

QString phraseOfCall(const QString &call)
{
    return call.isEmpty() ? QStringLiteral("in its own code (not in a call from the launcher)")
                          : QStringLiteral("during its %1 call").arg(call);
}

QString describe(const QJsonObject &entry)
{
    const QString id = entry.value(idKey).toString();
    return QStringLiteral("the launch of %1 ended %2%3: %4")
        .arg(entry.value(whenKey).toString(), phraseOfCall(entry.value(callKey).toString()),
             id.isEmpty() ? QString() : QStringLiteral(" (plugin %1)").arg(id),
             entry.value(causeKey).toString());
}

QByteArray noteMemberFor(const QString &libraryPath)
{
    QJsonObject member{{crashLibraryKey, libraryPath}};
    QByteArray text = QJsonDocument(member).toJson(QJsonDocument::Compact);
    // {"crashLibrary":"..."} becomes ,"crashLibrary":"..."
    text[0] = ',';
    text.chop(1);
    return text;
}

} // namespace

SafeStart &SafeStart::instance()
{
    static SafeStart safeStart;
    return safeStart;
}

void SafeStart::open(const QString &folder, const QString &instanceName)
{
    if (folder.isEmpty()) {
        qCWarning(lcPlugins).noquote()
            << "no data folder: a plugin that ends the launcher is not kept off at the next start";
        return;
    }
    m_folder = folder;
    m_instance = instanceName;
    m_keptOff = readObject(QDir(folder).filePath(keptOffFileName))
                    .value(QStringLiteral("libraries"))
                    .toArray();
    const QString notePath =
        QDir(folder).filePath(QStringLiteral("plugin-call.%1.json").arg(instanceName));

    const QJsonObject lastNote = readObject(notePath);
    if (!lastNote.isEmpty() && lastNote.value(instanceKey).toString() == instanceName &&
        ownerRuns(lastNote)) {
        qCWarning(lcPlugins).noquote()
            << QStringLiteral("launcher process %1 of this instance is still running and keeps"
                              " \"%2\"; a plugin that ends this launch is not kept off at the next"
                              " start")
                   .arg(lastNote.value(pidKey).toVariant().toLongLong())
                   .arg(notePath);
        return;
    }
    if (!lastNote.isEmpty())
        judgeLastLaunch(lastNote);

    const QByteArray encodedPath = QFile::encodeName(notePath);
    m_noteFd = ::open(encodedPath.constData(),
                      O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat status = {};
    if (m_noteFd >= 0 && (fstat(m_noteFd, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(m_noteFd);
        m_noteFd = -1;
        errno = EINVAL;
    }
    if (m_noteFd < 0) {
        qCWarning(lcPlugins).noquote()
            << QStringLiteral("cannot write \"%1\" (%2): a plugin that ends this launch is not"
                              " kept off at the next start")
                   .arg(notePath, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_notePath = notePath;
    const qint64 pid = QCoreApplication::applicationPid();
    m_owner = QJsonObject{{instanceKey, instanceName},
                          {pidKey, pid},
                          {startedKey, ProcessOwner::startTimeOf(pid)},
                          {launchedKey, QDateTime::currentDateTime().toString(Qt::ISODate)}};
    CrashRecord::setLogFile(QFile::encodeName(Log::instance()->filePath()));
    writeNote();
}

void SafeStart::close()
{
    if (m_noteFd < 0)
        return;
    CrashRecord::setNote(-1, 0, 0, false, QByteArray());
    ::close(m_noteFd);
    m_noteFd = -1;
    QFile::remove(m_notePath);
}

void SafeStart::judgeLastLaunch(const QJsonObject &note)
{
    const QString library = note.value(libraryKey).toString();
    const QString call = note.value(callKey).toString();
    if (note.contains(terminatedKey)) {
        qCInfo(lcPlugins).noquote()
            << QStringLiteral("the last launch was ended by a second termination signal (%1);"
                              " that counts against no plugin")
                   .arg(note.value(terminatedKey).toInt());
        return;
    }
    QJsonObject entry{{whenKey, note.value(launchedKey)}};
    if (note.contains(crashKey)) {
        const QString culprit = note.value(crashLibraryKey).toString(library);
        entry.insert(causeKey, note.value(crashKey));
        if (culprit.isEmpty()) {
            qCWarning(lcPlugins).noquote()
                << QStringLiteral("the last launch ended outside any plugin: %1")
                       .arg(note.value(crashKey).toString());
            return;
        }
        entry.insert(libraryKey, culprit);
        if (culprit == library) {
            entry.insert(idKey, note.value(idKey));
            entry.insert(callKey, call);
            if (!sameStamp(stampOf(library), note)) {
                qCInfo(lcPlugins).noquote()
                    << QStringLiteral("the last launch ended during %1 of \"%2\", which has"
                                      " changed since; it is tried again")
                           .arg(call, library);
                return;
            }
        }
        keepOff(entry);
        return;
    }
    if (library.isEmpty())
        return;
    const QJsonObject stamp = stampOf(library);
    const QJsonObject suspect = note.value(suspectKey).toObject();
    if (sameStamp(stamp, note) && suspect.value(libraryKey) == note.value(libraryKey) &&
        suspect.value(callKey) == note.value(callKey) && sameStamp(suspect, note)) {
        entry.insert(libraryKey, library);
        entry.insert(idKey, note.value(idKey));
        entry.insert(callKey, call);
        entry.insert(causeKey, QStringLiteral("cut short at two starts in a row (killed, hung,"
                                              " or the machine stopped)"));
        keepOff(entry);
        return;
    }
    qCWarning(lcPlugins).noquote()
        << QStringLiteral("the last launch ended during the %1 call of \"%2\" without a crash"
                          " (killed, hung, or the machine stopped); it is tried again, and kept"
                          " off if this start ends there too")
               .arg(call, library);
    if (!stamp.isEmpty()) {
        m_suspect = stamp;
        m_suspect.insert(libraryKey, library);
        m_suspect.insert(callKey, call);
    }
}

void SafeStart::keepOff(const QJsonObject &note)
{
    QJsonObject entry = note;
    const QString library = entry.value(libraryKey).toString();
    const QJsonObject stamp = stampOf(library);
    for (auto it = stamp.begin(); it != stamp.end(); ++it)
        entry.insert(it.key(), it.value());
    entry.insert(hashKey, contentHashOf(library));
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
            const QString reason =
                describe(entry) + QStringLiteral("; it stays off until the library file changes");
            m_keptOffNow.append(QVariantMap{{QStringLiteral("library"), libraryPath},
                                            {QStringLiteral("plugin"), entry.value(idKey)},
                                            {QStringLiteral("call"), entry.value(callKey)},
                                            {QStringLiteral("cause"), entry.value(causeKey)},
                                            {QStringLiteral("launch"), entry.value(whenKey)},
                                            {QStringLiteral("text"), reason}});
            KeptOffPlugins::setAtThisStart(m_keptOffNow);
            return reason;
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

void SafeStart::libraryLoaded(const QString &libraryPath, const void *addressInside)
{
    if (m_noteFd >= 0)
        CrashRecord::addLibrary(addressInside, noteMemberFor(libraryPath));
}

void SafeStart::setLibraryOf(const QString &pluginId, const QString &libraryPath)
{
    m_libraryOfPlugin.insert(pluginId, libraryPath);
}

QString SafeStart::libraryOf(const QString &pluginId) const
{
    return m_libraryOfPlugin.value(pluginId);
}

void SafeStart::beginCall(const QString &libraryPath, const QString &pluginId, const QString &call)
{
    if (m_noteFd < 0)
        return;
    m_calls.append(Call{libraryPath, pluginId, call, stampOf(libraryPath)});
    writeNote();
}

void SafeStart::endCall()
{
    if (m_noteFd < 0 || m_calls.isEmpty())
        return;
    m_calls.removeLast();
    writeNote();
}

// Rewritten in place, blank-padded to the longest note so far: one write,
// no rename and no sync. The note has to outlive the process, not the
// machine; a lost machine counts as a call cut short without a crash.
void SafeStart::writeNote()
{
    QJsonObject note = m_owner;
    if (!m_suspect.isEmpty())
        note.insert(suspectKey, m_suspect);
    QByteArray callText;
    if (!m_calls.isEmpty()) {
        const Call &current = m_calls.constLast();
        for (auto it = current.stamp.begin(); it != current.stamp.end(); ++it)
            note.insert(it.key(), it.value());
        note.insert(libraryKey, current.library);
        note.insert(idKey, current.pluginId);
        note.insert(callKey, current.call);
        callText = QStringLiteral("the %1 call of \"%2\"%3")
                       .arg(current.call, current.library,
                            current.pluginId.isEmpty()
                                ? QString()
                                : QStringLiteral(" (plugin %1)").arg(current.pluginId))
                       .toUtf8();
    }
    QByteArray text = QJsonDocument(note).toJson(QJsonDocument::Compact);
    const int head = text.size() - 1;
    m_noteLength = qMax(m_noteLength, text.size());
    text.append(QByteArray(m_noteLength - text.size(), ' '));
    CrashRecord::setNote(-1, 0, 0, false, QByteArray());
    if (pwrite(m_noteFd, text.constData(), size_t(text.size()), 0) != text.size())
        return;
    CrashRecord::setNote(m_noteFd, head, m_noteLength, !m_calls.isEmpty(), callText);
}

QString SafeStart::keptOffPath() const
{
    return QDir(m_folder).filePath(keptOffFileName);
}

void SafeStart::saveKeptOff()
{
    const QString path = keptOffPath();
    if (m_keptOff.isEmpty()) {
        QFile::remove(path);
        return;
    }
    if (!writePrivateFile(path, QJsonObject{{QStringLiteral("libraries"), m_keptOff}}))
        qCWarning(lcPlugins).noquote() << "cannot write" << path;
}

PluginCallNote::PluginCallNote(const QString &pluginId, const QString &call)
{
    const QString library = SafeStart::instance().libraryOf(pluginId);
    if (library.isEmpty())
        return;
    SafeStart::instance().beginCall(library, pluginId, call);
    m_noted = true;
}

PluginCallNote::~PluginCallNote()
{
    if (m_noted)
        SafeStart::instance().endCall();
}
