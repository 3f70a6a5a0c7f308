#include "SafeStart.h"

#include "CrashRecord.h"
#include "PluginLogging.h"

#include "olauncher/KeptOffPlugins.h"
#include "olauncher/Log.h"
#include "olauncher/PrivateFile.h"
#include "olauncher/ProcessOwner.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>

namespace {

const QString instanceKey = QStringLiteral("instance");
const QString hostKey = QStringLiteral("host");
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
const QString crashStampKey = QStringLiteral("crashStamp");
const QString terminatedKey = QStringLiteral("terminated");

// The next free "<path>.unreadable", "<path>.unreadable-2", ...
QString unreadablePath(const QString &path)
{
    QString candidate = path + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = path + QStringLiteral(".unreadable-%1").arg(n);
    return candidate;
}

// What a file of ours holds; a file that is there but is no JSON object is
// kept aside for whoever wants to look at it, never dropped in silence.
QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!PrivateFile::open(file, QIODevice::ReadOnly))
        return QJsonObject();
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (document.isObject())
        return document.object();
    const QString aside = unreadablePath(path);
    const bool moved = QFile::rename(path, aside);
    qCWarning(lcPlugins).noquote()
        << QStringLiteral("\"%1\" cannot be read (%2); %3")
               .arg(path,
                    error.error == QJsonParseError::NoError ? QStringLiteral("not a JSON object")
                                                            : error.errorString(),
                    moved ? QStringLiteral("kept as \"%1\"").arg(aside)
                          : QStringLiteral("it stays where it is"));
    return QJsonObject();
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

// Notes of earlier versions name no machine: process id and start time alone.
bool ownerRunsHere(const QJsonObject &note)
{
    if (note.contains(hostKey))
        return ProcessOwner::stateOf(note) == ProcessOwner::State::Running;
    const qint64 pid = note.value(pidKey).toVariant().toLongLong();
    const qint64 started = note.value(startedKey).toVariant().toLongLong();
    return pid > 0 && started > 0 && ProcessOwner::startTimeOf(pid) == started;
}

bool ownerOnAnotherMachine(const QJsonObject &note)
{
    return note.contains(hostKey) && ProcessOwner::stateOf(note) == ProcessOwner::State::Unknown;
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

// The members a crash record adds to the note to charge this library: its
// path and the stamp of the file whose code ran, so that a file replaced
// before the next start is tried again.
QByteArray blameMemberFor(const QString &libraryPath, const QJsonObject &stamp)
{
    const QJsonObject members{{crashLibraryKey, libraryPath}, {crashStampKey, stamp}};
    QByteArray text = QJsonDocument(members).toJson(QJsonDocument::Compact);
    // {"crashLibrary":...} becomes ,"crashLibrary":...
    text[0] = ',';
    text.chop(1);
    return text;
}

QByteArray callTextOf(const QString &call, const QString &library, const QString &pluginId)
{
    return QStringLiteral("the %1 call of \"%2\"%3")
        .arg(call, library,
             pluginId.isEmpty() ? QString() : QStringLiteral(" (plugin %1)").arg(pluginId))
        .toUtf8();
}

} // namespace

SafeStart &SafeStart::instance()
{
    // Never destroyed: an exit() in a plugin runs the exit handlers, and the
    // crash record written by the last of them needs the note still open.
    static SafeStart *const safeStart = [] {
        auto *made = new SafeStart;
        becomeTheProcessJournal(made);
        return made;
    }();
    return *safeStart;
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
    m_keptOff = KeptOffPlugins::librariesOf(readObject(keptOffPath()));
    const QString notePath =
        QDir(folder).filePath(QStringLiteral("plugin-call.%1.json").arg(instanceName));

    const QJsonObject lastNote = readObject(notePath);
    const bool ours = lastNote.value(instanceKey).toString() == instanceName;
    if (!lastNote.isEmpty() && ours && ownerRunsHere(lastNote)) {
        qCWarning(lcPlugins).noquote()
            << QStringLiteral("launcher process %1 of this instance is still running and keeps"
                              " \"%2\"; a plugin that ends this launch is not kept off at the next"
                              " start")
                   .arg(lastNote.value(pidKey).toVariant().toLongLong())
                   .arg(notePath);
        return;
    }
    if (!lastNote.isEmpty() && ours && ownerOnAnotherMachine(lastNote)) {
        qCWarning(lcPlugins).noquote()
            << QStringLiteral("a launcher of this instance on \"%1\" keeps \"%2\" (a data folder"
                              " shared between machines); a plugin that ends this launch is not"
                              " kept off at the next start")
                   .arg(lastNote.value(hostKey).toString(), notePath);
        return;
    }
    if (!lastNote.isEmpty())
        judgeLastLaunch(lastNote);

    m_notePath = notePath;
    m_note.setFileName(notePath);
    if (!PrivateFile::open(m_note, QIODevice::ReadWrite | QIODevice::Truncate)) {
        qCWarning(lcPlugins).noquote()
            << QStringLiteral("cannot write \"%1\" (%2): a plugin that ends this launch is not"
                              " kept off at the next start")
                   .arg(notePath, qt_error_string(errno));
        return;
    }
    m_owner = ProcessOwner::current();
    m_owner.insert(instanceKey, instanceName);
    m_owner.insert(launchedKey, QDateTime::currentDateTime().toString(Qt::ISODate));
    CrashRecord::setLogFile(Log::instance()->filePath().toUtf8().constData());
    writeNote();
}

void SafeStart::close()
{
    if (!m_note.isOpen())
        return;
    // A crash record on another thread stands: the process is ending by it.
    if (!CrashRecord::beginNoteWrite())
        return;
    CrashRecord::setNote(-1, 0, 0);
    CrashRecord::setCall("", "");
    m_note.close();
    PrivateFile::removeOwn(m_notePath);
}

bool SafeStart::isNoting() const
{
    return m_note.isOpen();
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
        // Notes of earlier versions charge the library of the call under way
        // when they name none.
        const QString culprit = note.value(crashLibraryKey).toString(library);
        entry.insert(causeKey, note.value(crashKey));
        if (culprit.isEmpty()) {
            qCInfo(lcPlugins).noquote()
                << QStringLiteral("the last launch ended by a crash outside any plugin (%1); that"
                                  " counts against no plugin")
                       .arg(note.value(crashKey).toString());
            return;
        }
        entry.insert(libraryKey, culprit);
        if (culprit == library) {
            entry.insert(idKey, note.value(idKey));
            entry.insert(callKey, call);
        }
        // Notes of earlier versions stamp only the library of the call.
        bool changed = false;
        if (note.contains(crashStampKey))
            changed = !sameStamp(stampOf(culprit), note.value(crashStampKey).toObject());
        else if (culprit == library)
            changed = !sameStamp(stampOf(library), note);
        if (changed) {
            qCInfo(lcPlugins).noquote()
                << QStringLiteral("the last launch ended by a crash in \"%1\", which has changed"
                                  " since; it is tried again")
                       .arg(culprit);
            return;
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
    if (isNoting())
        CrashRecord::addLibrary(addressInside,
                                blameMemberFor(libraryPath, stampOf(libraryPath)).constData());
}

void SafeStart::setLibraryOf(const QString &pluginId, const QString &libraryPath)
{
    m_libraryOfPlugin.insert(pluginId, libraryPath);
}

QString SafeStart::libraryOf(const QString &pluginId) const
{
    return m_libraryOfPlugin.value(pluginId);
}

void SafeStart::beginCall(const QString &libraryPath, const QString &pluginId, PluginCall call)
{
    m_calls.append(Call{libraryPath, pluginId, call, stampOf(libraryPath)});
    writeNote();
}

void SafeStart::endCall()
{
    if (m_calls.isEmpty())
        return;
    m_calls.removeLast();
    writeNote();
}

// Rewritten in place, blank-padded to the longest note so far: one write,
// no rename and no sync. The note has to outlive the process, not the
// machine; a lost machine counts as a call cut short without a crash.
void SafeStart::writeNote()
{
    if (!m_note.isOpen())
        return;
    QJsonObject note = m_owner;
    if (!m_suspect.isEmpty())
        note.insert(suspectKey, m_suspect);
    QByteArray callText;
    QByteArray blameMember;
    if (!m_calls.isEmpty()) {
        const Call &current = m_calls.constLast();
        for (auto it = current.stamp.begin(); it != current.stamp.end(); ++it)
            note.insert(it.key(), it.value());
        const QString call = nameOf(current.call);
        note.insert(libraryKey, current.library);
        note.insert(idKey, current.pluginId);
        note.insert(callKey, call);
        callText = callTextOf(call, current.library, current.pluginId);
        blameMember = blameMemberFor(current.library, current.stamp);
    }
    QByteArray text = QJsonDocument(note).toJson(QJsonDocument::Compact);
    const int head = text.size() - 1;
    m_noteLength = qMax(m_noteLength, text.size());
    text.append(QByteArray(m_noteLength - text.size(), ' '));
    // No crash record may land in the middle of this write, and none that
    // stands may be written over.
    if (!CrashRecord::beginNoteWrite())
        return;
    if (!m_note.seek(0) || m_note.write(text) != text.size() || !m_note.flush()) {
        CrashRecord::setNote(-1, 0, 0);
        return;
    }
    CrashRecord::setNote(int(m_note.handle()), head, m_noteLength);
    CrashRecord::setCall(callText.constData(), blameMember.constData());
}

QString SafeStart::keptOffPath() const
{
    return KeptOffPlugins::listFileIn(m_folder);
}

void SafeStart::saveKeptOff()
{
    if (!KeptOffPlugins::writeListFile(keptOffPath(), m_keptOff))
        qCWarning(lcPlugins).noquote() << "cannot write" << keptOffPath();
}
