#pragma once

#include <QJsonArray>
#include <QString>

// Keeps a plugin that ended the launcher in one of its calls from ending
// every later start as well. Before each call into a plugin a small note
// names the library, the plugin and the call; the note goes when the call
// returns. A note still there at the next start means the launcher died in
// that call (a crash, an abort, an exit, or a kill while it hung), and the
// library is then kept off at every start until its file changes (size,
// modification time or content).
class SafeStart
{
public:
    // The folder holds the note and the list of libraries kept off. An
    // empty folder turns the whole mechanism off.
    void open(const QString &folder);

    // Why the library must stay off at this start; empty when it may load.
    QString reasonToSkip(const QString &libraryPath);

    // Each call replaces the note of the one before; endCall removes it.
    void beginCall(const QString &libraryPath, const QString &pluginId, const QString &call);
    void endCall();

private:
    QString notePath() const;
    QString keptOffPath() const;
    void keepOff(const QJsonObject &note);
    void saveKeptOff();

    QString m_folder;
    QJsonArray m_keptOff;
};
