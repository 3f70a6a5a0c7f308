#pragma once

#include "PluginCallScope.h"

#include <QFile>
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
// and the call, and its owner: the instance (its lock name), the machine,
// its boot, the process id and the process's start time. The note is one
// file per instance, kept open and rewritten in place; when the call
// returns it names no call any more, and an orderly end removes it. A crash
// writes its cause and the library it is charged to into the note (see
// CrashRecord). At the next start of the same instance, a note whose owner
// is gone tells what happened:
//   - a crash charged to a library keeps that library off at every start
//     until its file changes (size, modification time or content); a crash
//     charged to none is only reported;
//   - a call that was cut short without a crash (a kill, a hang that was
//     ended, a lost machine) is tried again with a warning, and kept off only
//     when the next start ends in the same call of the same unchanged library
//     too;
//   - a second termination signal counts against no plugin;
//   - nothing that happened outside a plugin call counts against a plugin.
// A note whose owner still runs, or runs on another machine sharing this
// folder, is left alone.
class SafeStart final : public PluginCallJournal
{
public:
    // The process's own, which is also the process's call journal.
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
    // The library a registered plugin came from, for calls made through
    // its role rather than the plugin table.
    void setLibraryOf(const QString &pluginId, const QString &libraryPath);
    QString libraryOf(const QString &pluginId) const override;

    // The note of the call under way.
    bool isNoting() const override;
    void beginCall(const QString &libraryPath, const QString &pluginId, PluginCall call) override;
    void endCall() override;

private:

    struct Call
    {
        QString library;
        QString pluginId;
        PluginCall call;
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
    // Opened by descriptor: it knows no file name.
    QFile m_note;
    int m_noteLength = 0;
    QJsonObject m_owner;
    // A call cut short at the last start, without a crash.
    QJsonObject m_suspect;
    QVector<Call> m_calls;
    QHash<QString, QString> m_libraryOfPlugin;
    QJsonArray m_keptOff;
    QVariantList m_keptOffNow;
};
