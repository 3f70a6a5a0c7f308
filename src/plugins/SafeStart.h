#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <QVector>

// Keeps a plugin that ended the launcher in one of its calls from ending
// every later start as well.
//
// Before each call into a plugin a small note names the library, the plugin
// and the call, and its owner: the instance (its lock name), the process id
// and the process's start time. The note is one file per instance, kept open
// and rewritten in place; when the call returns it names no call any more,
// and an orderly end removes it. A crash writes its cause into the note (see
// CrashRecord). At the next start of the same instance, a note whose owner
// is gone tells what happened:
//   - a crash (signal, uncaught exception, exit) keeps the library whose code
//     crashed off at every start until its file changes (size, modification
//     time or content);
//   - a call that was cut short without a crash (a kill, a hang that was
//     ended, a lost machine) is tried again with a warning, and kept off only
//     when the next start ends in the same call of the same unchanged library
//     too;
//   - a second termination signal counts against no plugin.
// A note whose owner still runs is left alone.
class SafeStart
{
public:
    static SafeStart &instance();

    // The folder holds the notes and the list of libraries kept off. An empty
    // folder turns the whole mechanism off.
    void open(const QString &folder, const QString &instanceName);
    // An orderly end: no note is left.
    void close();

    // Why the library must stay off at this start; empty when it may load.
    QString reasonToSkip(const QString &libraryPath);

    // A loaded library: crashes in its code are laid at its door.
    void libraryLoaded(const QString &libraryPath, const void *addressInside);
    // For calls made through an interface rather than the plugin table.
    void setLibraryOf(const QString &pluginId, const QString &libraryPath);
    QString libraryOf(const QString &pluginId) const;

    // Calls may nest (an event loop inside a call); endCall goes back to the
    // note of the call around it.
    void beginCall(const QString &libraryPath, const QString &pluginId, const QString &call);
    void endCall();

private:
    struct Call
    {
        QString library;
        QString pluginId;
        QString call;
        QJsonObject stamp;
    };

    void judgeLastLaunch(const QJsonObject &note);
    void keepOff(const QJsonObject &entry);
    void saveKeptOff();
    void writeNote();
    QString keptOffPath() const;

    QString m_folder;
    QString m_instance;
    QString m_notePath;
    int m_noteFd = -1;
    int m_noteLength = 0;
    QJsonObject m_owner;
    // A call cut short at the last start, without a crash.
    QJsonObject m_suspect;
    QVector<Call> m_calls;
    QHash<QString, QString> m_libraryOfPlugin;
    QJsonArray m_keptOff;
    QVariantList m_keptOffNow;
};

// Notes a call into the plugin with this identifier for as long as it lives.
class PluginCallNote
{
public:
    PluginCallNote(const QString &pluginId, const QString &call);
    ~PluginCallNote();
    PluginCallNote(const PluginCallNote &) = delete;
    PluginCallNote &operator=(const PluginCallNote &) = delete;

private:
    bool m_noted = false;
};
