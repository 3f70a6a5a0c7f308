/*
 * Decides at start-up which plugin libraries stay unopened because an earlier launch ended in
 * them. open() reads the kept-off list and the previous launch's note, judges that note, and only
 * then hands the note file to the journal for this launch. reasonToSkip() has to come after open()
 * and before the library is loaded; libraryLoaded() follows a successful load, so that the crash
 * handlers can name the library. A crash can put a library on the list at once, a silent end only
 * when it repeats.
 */
#include "SafeStart.h"

#include "CrashRecord.h"
#include "PluginLogging.h"

#include "olauncher/KeptOffPlugins.h"
#include "olauncher/PrivateFile.h"
#include "olauncher/ProcessOwner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>

using JournalNote::blameMemberFor;
using JournalNote::callKey;
using JournalNote::crashLibraryKey;
using JournalNote::crashStampKey;
using JournalNote::idKey;
using JournalNote::instanceKey;
using JournalNote::launchedKey;
using JournalNote::libraryKey;
using JournalNote::mtimeKey;
using JournalNote::sizeKey;
using JournalNote::stampOf;
using JournalNote::suspectKey;

namespace {

// These names are stored on disk, in the note or in the kept-off list. Renaming one makes the
// files of earlier launches lose that member.
const QString hostKey = QStringLiteral("host");
const QString pidKey = QStringLiteral("pid");
const QString startedKey = QStringLiteral("started");
const QString whenKey = QStringLiteral("when");
const QString causeKey = QStringLiteral("cause");
const QString hashKey = QStringLiteral("sha256");
const QString crashKey = QStringLiteral("crash");
const QString terminatedKey = QStringLiteral("terminated");

// The next free "<path>.unreadable", "<path>.unreadable-2", ...
QString unreadablePath(const QString &path)
{
    QString candidate = path + QStringLiteral(".unreadable");
    // exists() follows links and is false for a dangling one, so links are tested separately;
    // otherwise a taken name would pass as free.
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
    // The journal empties its note before it first writes it: a launch
    // killed in between leaves nothing under way to tell of.
    if (bytes.isEmpty())
        return QJsonObject();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (document.isObject())
        return document.object();
    // Moving the file away also frees its name, so the next write does not destroy what was found.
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

// Either side may be any object that carries the two stamp members: a bare stamp, a whole note, a
// suspect or a list entry. An empty first stamp matches nothing, otherwise two objects without
// these members would compare equal.
bool sameStamp(const QJsonObject &a, const QJsonObject &b)
{
    return !a.isEmpty() && a.value(sizeKey) == b.value(sizeKey) &&
           a.value(mtimeKey) == b.value(mtimeKey);
}

// Reads the file through the hash piece by piece instead of loading it whole; the result is empty
// when it cannot be opened.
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
    // The start time guards against a reused process id: if the note says 4321 started at 1000 and
    // today's 4321 started at 5000, the owner is gone.
    return pid > 0 && started > 0 && ProcessOwner::startTimeOf(pid) == started;
}

// An owner whose state cannot be told from here may still be running, so open() leaves its note
// alone.
bool ownerOnAnotherMachine(const QJsonObject &note)
{
    return note.contains(hostKey) && ProcessOwner::stateOf(note) == ProcessOwner::State::Unknown;
}

// The call is empty when judgeLastLaunch() blamed a library other than the one being called.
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

} // namespace

SafeStart &SafeStart::instance()
{
    // Never destroyed, like the process's journal: an exit() on another
    // thread runs the exit handlers while the main thread may still use it.
    static SafeStart *const safeStart = new SafeStart(PluginCallJournal::ofProcess());
    return *safeStart;
}

SafeStart::SafeStart(PluginCallJournal &journal)
    : m_journal(journal)
{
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
    // keptOffPath() builds on m_folder, so that is set first. The list is read before the early
    // returns below, so libraries already on it are skipped even when this launch writes no note.
    m_keptOff = KeptOffPlugins::librariesOf(readObject(keptOffPath()));
    const QString notePath =
        QDir(folder).filePath(QStringLiteral("plugin-call.%1.json").arg(instanceName));

    // Has to be read before m_journal.open(), which takes over the same file.
    const QJsonObject lastNote = readObject(notePath);
    const bool ours = lastNote.value(instanceKey).toString() == instanceName;
    // A running owner's note describes a launch that has not ended: judging it could blame a
    // plugin that is merely busy, and writing to it would mix two launches.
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
    // Comes before the journal is opened, because it may fill m_suspect, which goes into the new
    // note.
    if (!lastNote.isEmpty())
        judgeLastLaunch(lastNote);

    if (!m_journal.open(notePath, instanceName, m_suspect)) {
        qCWarning(lcPlugins).noquote()
            << QStringLiteral("cannot write \"%1\" (%2): a plugin that ends this launch is not"
                              " kept off at the next start")
                   .arg(notePath, qt_error_string(errno));
    }
}

void SafeStart::close()
{
    m_journal.close();
}

// Turns the note into one of three outcomes: nothing held against a plugin, a library kept off, or
// a suspect remembered for the next start. The order of the tests matters: termination is looked
// at first, since a call may have been under way then too, and a crash comes before the silent
// end.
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
        // The fallback above applies only when the member is missing or no string. An empty name
        // stored in the note stays empty and is not replaced by the library of the call.
        if (culprit.isEmpty()) {
            qCInfo(lcPlugins).noquote()
                << QStringLiteral("the last launch ended by a crash outside any plugin (%1); that"
                                  " counts against no plugin")
                       .arg(note.value(crashKey).toString());
            return;
        }
        entry.insert(libraryKey, culprit);
        // Plugin id and call belong to the library being called. If code of B crashes during the
        // init call of A, the entry names B alone, and describe() says it ended in its own code.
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
        // A library replaced since the crash may be repaired, so the old crash is not held against
        // the new file.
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
    // No call was under way, so there is no plugin to suspect.
    if (library.isEmpty())
        return;
    const QJsonObject stamp = stampOf(library);
    const QJsonObject suspect = note.value(suspectKey).toObject();
    // Library, call and file stamp all have to repeat. Say a launch ends silently in init of A:
    // the next start makes A with init the suspect. If that launch ends in init of A again, A is
    // kept off; if it ends in start of A instead, that becomes the new suspect and A gets another
    // try.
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
    // Without a stamp the next start could not tell whether the file is still the same, so no
    // suspect is carried over.
    if (!stamp.isEmpty()) {
        m_suspect = stamp;
        m_suspect.insert(libraryKey, library);
        m_suspect.insert(callKey, call);
    }
}

// Stores the library with its present stamp and content hash, the values reasonToSkip() later
// compares with the file.
void SafeStart::keepOff(const QJsonObject &note)
{
    QJsonObject entry = note;
    const QString library = entry.value(libraryKey).toString();
    const QJsonObject stamp = stampOf(library);
    for (auto it = stamp.begin(); it != stamp.end(); ++it)
        entry.insert(it.key(), it.value());
    entry.insert(hashKey, contentHashOf(library));
    // Runs backwards because removeAt() shifts only the entries behind i, which were checked
    // already. Afterwards the library has a single entry, the new one.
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
        // The cheap stamp test comes first, and the file is hashed only if it passes. The hash
        // finds a changed content behind an equal size and time; a new time alone already counts
        // as a change.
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
            // The list grows with each library skipped in this start and is passed on whole every
            // time.
            KeptOffPlugins::setAtThisStart(m_keptOffNow);
            return reason;
        }
        // Removing inside the loop does no harm, since the function returns before i is used
        // again. Saving at once makes the second chance last beyond this launch.
        m_keptOff.removeAt(i);
        saveKeptOff();
        qCInfo(lcPlugins).noquote()
            << QStringLiteral("\"%1\" has changed since it ended a launch; it is tried again")
                   .arg(libraryPath);
        return QString();
    }
    return QString();
}

// The stamp is taken now, at load time, and put into the prepared text, so the next start can tell
// whether the file that crashed is still the one in place.
void SafeStart::libraryLoaded(const QString &libraryPath, const void *addressInside)
{
    if (m_journal.isNoting())
        CrashRecord::addLibrary(addressInside,
                                blameMemberFor(libraryPath, stampOf(libraryPath)).constData());
}

QString SafeStart::keptOffPath() const
{
    return KeptOffPlugins::listFileIn(m_folder);
}

// A failed write only costs the lasting record: the list in memory still governs the rest of this
// launch.
void SafeStart::saveKeptOff()
{
    if (!KeptOffPlugins::writeListFile(keptOffPath(), m_keptOff))
        qCWarning(lcPlugins).noquote() << "cannot write" << keptOffPath();
}
