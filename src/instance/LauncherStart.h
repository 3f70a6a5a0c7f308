#pragma once

#include <QString>
#include <QStringList>

// The exit code of a launch whose arguments were lost: not delivered to a
// running launcher, nor taken by one started in its place.
constexpr int ArgumentsLostExitCode = 1;
// The exit code of a launch whose arguments arrived at a launcher that has
// no command-line handler (the command-line plugin is kept off, or is not
// installed): nobody will act on them.
constexpr int ArgumentsUnhandledExitCode = 4;

// Starts a new launcher in this one's place (a restart, a fresh start, the
// relaunch when the running launcher went away mid hand-over): detached,
// without arguments and marked as started by this process, so it does not
// look at the lock before its lock step. Then waits until a launcher serves
// on `serverName` and hands it `arguments` one by one, each acknowledged.
// The wait ends early when the new launcher ends first. The exit code: 0
// when every argument was taken (or, without arguments, once a launcher
// serves); otherwise logs how many arguments were lost, or went unhandled.
int startLauncherWith(const QStringList &arguments, const QString &serverName);

// Logs that `count` arguments reached a launcher without a command-line
// handler; the exit code.
int reportUnhandled(int count);

// The environment variable that marks a launcher started by another, and
// the value that marks this process's own starts.
QString freshStartVariable();
QString freshStartMark();
// Whether `mark` was set by a launcher that still runs (the one that started
// this process and waits for it): a value inherited from elsewhere is not.
bool isFreshStartMark(const QString &mark);
