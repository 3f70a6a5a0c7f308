#pragma once

#include "PluginCallJournal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariantList>

// Keeps a plugin that ended the launcher in one of its calls from ending
// every later start as well.
//
// The journal of plugin calls keeps a note of the call under way (see
// PluginCallJournal); safe start tells it where the note lives and who owns
// it. At the next start of the same instance, a note whose owner is gone
// tells what happened:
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
class SafeStart final
{
public:
    // The process's own, which judges the notes of the process's journal.
    static SafeStart &instance();

    // Its notes are written by this journal.
    explicit SafeStart(PluginCallJournal &journal);
    SafeStart(const SafeStart &) = delete;
    SafeStart &operator=(const SafeStart &) = delete;

    // The folder holds the notes and the list of libraries kept off. An empty
    // folder turns the whole mechanism off.
    void open(const QString &folder, const QString &instanceName);
    // An orderly end: no note is left.
    void close();

    // Why the library must stay off at this start; empty when it may load.
    QString reasonToSkip(const QString &libraryPath);

    // A loaded library: crashes in its code are laid at its door.
    void libraryLoaded(const QString &libraryPath, const void *addressInside);

private:
    void judgeLastLaunch(const QJsonObject &note);
    void keepOff(const QJsonObject &entry);
    void saveKeptOff();
    QString keptOffPath() const;

    PluginCallJournal &m_journal;
    QString m_folder;
    QString m_instance;
    // A call cut short at the last start, without a crash.
    QJsonObject m_suspect;
    QJsonArray m_keptOff;
    QVariantList m_keptOffNow;
};
