#include "PluginCallJournal.h"

#include "CrashRecord.h"

#include "olauncher/Log.h"
#include "olauncher/PrivateFile.h"
#include "olauncher/ProcessOwner.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>

namespace JournalNote {

const QString instanceKey = QStringLiteral("instance");
const QString launchedKey = QStringLiteral("launched");
const QString libraryKey = QStringLiteral("library");
const QString idKey = QStringLiteral("id");
const QString callKey = QStringLiteral("call");
const QString sizeKey = QStringLiteral("size");
const QString mtimeKey = QStringLiteral("mtime");
const QString suspectKey = QStringLiteral("suspect");
const QString crashLibraryKey = QStringLiteral("crashLibrary");
const QString crashStampKey = QStringLiteral("crashStamp");

QJsonObject stampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QJsonObject();
    return QJsonObject{{sizeKey, info.size()}, {mtimeKey, info.lastModified().toMSecsSinceEpoch()}};
}

QByteArray blameMemberFor(const QString &libraryPath, const QJsonObject &stamp)
{
    const QJsonObject members{{crashLibraryKey, libraryPath}, {crashStampKey, stamp}};
    QByteArray text = QJsonDocument(members).toJson(QJsonDocument::Compact);
    // {"crashLibrary":...} becomes ,"crashLibrary":...
    text[0] = ',';
    text.chop(1);
    return text;
}

} // namespace JournalNote

using namespace JournalNote;

namespace {

QByteArray callTextOf(const QString &call, const QString &library, const QString &pluginId)
{
    return QStringLiteral("the %1 call of \"%2\"%3")
        .arg(call, library,
             pluginId.isEmpty() ? QString() : QStringLiteral(" (plugin %1)").arg(pluginId))
        .toUtf8();
}

} // namespace

PluginCallJournal &PluginCallJournal::ofProcess()
{
    // Never destroyed: an exit() in a plugin runs the exit handlers, and the
    // crash record written by the last of them needs the note still open.
    static PluginCallJournal *const journal = new PluginCallJournal;
    return *journal;
}

bool PluginCallJournal::open(const QString &notePath, const QString &instanceName,
                             const QJsonObject &suspect)
{
    m_suspect = suspect;
    m_notePath = notePath;
    m_note.setFileName(notePath);
    if (!PrivateFile::open(m_note, QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    m_owner = ProcessOwner::current();
    m_owner.insert(instanceKey, instanceName);
    m_owner.insert(launchedKey, QDateTime::currentDateTime().toString(Qt::ISODate));
    CrashRecord::setLogFile(Log::instance()->filePath().toUtf8().constData());
    writeNote();
    return true;
}

void PluginCallJournal::close()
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

bool PluginCallJournal::isNoting() const
{
    return m_note.isOpen();
}

void PluginCallJournal::setLibraryOf(const QString &pluginId, const QString &libraryPath)
{
    m_libraryOfPlugin.insert(pluginId, libraryPath);
}

QString PluginCallJournal::libraryOf(const QString &pluginId) const
{
    return m_libraryOfPlugin.value(pluginId);
}

void PluginCallJournal::beginCall(const QString &libraryPath, const QString &pluginId,
                                  PluginCall call)
{
    m_calls.append(Call{libraryPath, pluginId, call, stampOf(libraryPath)});
    writeNote();
}

void PluginCallJournal::endCall()
{
    if (m_calls.isEmpty())
        return;
    m_calls.removeLast();
    writeNote();
}

// Rewritten in place, blank-padded to the longest note so far: one write,
// no rename and no sync. The note has to outlive the process, not the
// machine; a lost machine counts as a call cut short without a crash.
void PluginCallJournal::writeNote()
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
