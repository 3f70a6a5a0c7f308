#pragma once

#include "LauncherSandbox.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class QProcess;

// A sandbox whose launcher has probes in the command-line and main-window
// roles, both writing one journal: enough to see a primary become ready and
// which command lines reached it.
struct ProbedLauncher
{
    LauncherSandbox sandbox;
    QString journalPath;

    // `commandLineExtra`: more keys for the command-line probe's configuration.
    explicit ProbedLauncher(const QJsonObject &commandLineExtra = QJsonObject());

    QList<QJsonObject> journal() const;
    // True once the journal holds a call of that name; false when the wait ends.
    bool waitForCall(const QString &call) const;
    // True once the journal holds `count` calls of that name.
    bool waitForCalls(const QString &call, int count,
                      int timeoutMs = LauncherSandbox::DefaultTimeoutMs) const;
    // The handleCommandLine calls as journalled (argument, process id, ...).
    QList<QJsonObject> handledCalls() const;
    // The arguments handleCommandLine received, in order.
    QStringList handled() const;
    // handled() once it holds at least `count` arguments, or when the wait
    // ends: an acknowledged argument reaches the handler a moment later.
    QStringList waitForHandled(int count) const;
    // A primary that has reached onHostReady, or null when it did not in time.
    QProcess *startPrimary(const QStringList &arguments = QStringList());
    // Where the launcher listens with the default configuration.
    QString socketPath() const;
};
