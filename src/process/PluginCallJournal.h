#pragma once

#include "PluginCalls.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVector>

// What the journal's note holds that the next start reads back to judge the
// launch that left it.
namespace JournalNote {

extern const QString instanceKey;
extern const QString launchedKey;
extern const QString libraryKey;
extern const QString idKey;
extern const QString callKey;
extern const QString sizeKey;
extern const QString mtimeKey;
extern const QString suspectKey;
extern const QString crashLibraryKey;
extern const QString crashStampKey;

// Size and modification time: cheap enough to take before every call.
QJsonObject stampOf(const QString &path);

// The members a crash record adds to the note to charge this library: its
// path and the stamp of the file whose code ran, so that a file replaced
// before the next start is tried again.
QByteArray blameMemberFor(const QString &libraryPath, const QJsonObject &stamp);

} // namespace JournalNote

// Where the calls into plugins are written down while they run, so that a
// process that ends inside one can tell whose call it was.
//
// Before each call into a plugin a small note names the library, the plugin
// and the call, and its owner: the instance (its lock name), the machine,
// its boot, the process id and the process's start time. The note is one
// file per instance, kept open and rewritten in place; when the call
// returns it names no call any more, and an orderly end removes it. A crash
// writes its cause and the library it is charged to into the note (see
// CrashRecord). Safe start tells the journal where its note lives and
// judges the note a launch left behind.
//
// The process has one; calls made before it is opened, or after its note
// could not be made, go unrecorded.
class PluginCallJournal
{
public:
    static PluginCallJournal &ofProcess();

    PluginCallJournal() = default;
    PluginCallJournal(const PluginCallJournal &) = delete;
    PluginCallJournal &operator=(const PluginCallJournal &) = delete;

    // Notes from now on in the file at notePath, made afresh, owned by this
    // process as a launcher of that instance. Every note also carries
    // `suspect` (a call cut short at the last start), when there is one.
    // False: the file could not be made (errno says why); nothing is noted.
    bool open(const QString &notePath, const QString &instanceName, const QJsonObject &suspect);
    // An orderly end: no note is left.
    void close();
    bool isNoting() const;

    // The library a plugin came from, pushed when the plugin is registered,
    // for calls made through its role rather than the plugin table.
    void setLibraryOf(const QString &pluginId, const QString &libraryPath);
    // Empty when no library was registered under this identifier.
    QString libraryOf(const QString &pluginId) const;

private:
    friend class PluginCallScope;

    struct Call
    {
        QString library;
        QString pluginId;
        PluginCall call;
        QJsonObject stamp;
    };

    // Calls may nest (an event loop inside a call); endCall goes back to the
    // call around it. Only PluginCallScope pairs them.
    void beginCall(const QString &libraryPath, const QString &pluginId, PluginCall call);
    void endCall();
    void writeNote();

    QString m_notePath;
    // Opened by descriptor: it knows no file name.
    QFile m_note;
    int m_noteLength = 0;
    QJsonObject m_owner;
    QJsonObject m_suspect;
    QVector<Call> m_calls;
    QHash<QString, QString> m_libraryOfPlugin;
};
