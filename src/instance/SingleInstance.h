#pragma once

#include "LaunchRole.h"
#include "platform/InstanceMutex.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class OServer;

// One launcher per instance lock, seen from main: the look at the lock before
// the application object, the lock itself, the hand-over of a second
// launch's command line, the running launcher's command lines, and a new
// launcher started in this one's place.
class SingleInstance
{
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // Marks a launch started by another launcher (a restart, or in the place
    // of one that looked at the lock wrongly or went away): it looks no more,
    // so two launches can never pass the work back and forth. Read once and
    // removed, so nothing this process starts inherits it; a mark its starter
    // did not set (one left in the user's environment) counts for nothing.
    static bool takeFreshStartMark();
    // Whether another launcher holds the lock, asked before the application
    // object exists (the configuration is read from `executableFolder`)
    // without taking the lock; the lock step still decides.
    static bool anotherLauncherRuns(const QString &executableFolder);

    // Takes the instance lock, once: the role of this launch. A launch that
    // looked and expected to hand over (`handOverExpected`) but finds the
    // lock free starts afresh. The lock, once ours, is kept to the end of
    // the process unless a new launcher is started in our place.
    LaunchRole takeLock(bool handOverExpected);
    // Says why the lock cannot be used; the exit code.
    int refuseUnusableLock() const;

    // A second launch: hands `arguments` to the running launcher, with the
    // desktop's activation token ahead of them. `leftToRunningLauncher` runs
    // once they are sent, unless the running launcher has gone and a new one
    // will be started in its place. Should that launcher go away meanwhile,
    // the lock comes free and a new launcher takes what was not delivered.
    // The exit code (see handOverUndelivered).
    int handOver(const QStringList &arguments, const QByteArray &activationToken,
                 const std::function<void()> &leftToRunningLauncher);

    // Told of each forwarded command line as it arrives, with the activation
    // token its launch carried (see OServer::onForwardedCommandLine).
    void onForwardedCommandLine(std::function<void(const QByteArray &token)> receiver);
    // Later launches' command lines are taken from here on.
    void serveCommandLines();
    // This launch's own arguments, one command line, to the command-line handler.
    void handleOwnArguments(const QStringList &arguments);
    // The server goes at the next turn of the event loop.
    void stopServing();

    // Releases the lock and starts a new launcher in this one's place, handing
    // it `arguments` (see startLauncherWith); the exit code.
    int releaseToNewLauncher(const QStringList &arguments);

private:
    OServer *server();

    QString m_lockName;
    InstanceLockAttempt m_lock{nullptr, 0, false};
    // The contract has the server on the heap without a Qt parent, its
    // deletion scheduled at shutdown.
    OServer *m_server = nullptr;
};
