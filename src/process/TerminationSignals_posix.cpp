#include "TerminationSignals.h"

#include "CrashRecord.h"
#include "TerminationEnd.h"

#include "olauncher/SignalStack.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtDebug>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Wakes the start-up watcher without a signal: start-up is over.
constexpr char startupOver = 0;

// Written by the handler, read by the start-up watcher, then on the GUI thread.
int wakeUpPipe[2] = {-1, -1};
volatile sig_atomic_t signalCount = 0;
volatile sig_atomic_t lastSignal = 0;
std::atomic<bool> requested{false};
// Joined when start-up is over.
std::thread *startupWatcher = nullptr;

// Only async-signal-safe calls here.
void onTerminationSignal(int number)
{
    if (++signalCount > 1) {
        CrashRecord::recordTermination(number);
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    const int savedErrno = errno;
    lastSignal = number;
    requested = true;
    const char byte = char(number);
    ssize_t written = write(wakeUpPipe[1], &byte, 1);
    Q_UNUSED(written)
    errno = savedErrno;
}

// Says in the log, while the GUI thread is still busy in a plugin call, that
// the request has come.
void watchStartup()
{
    SignalStack::giveThisThreadOne();
    char byte = startupOver;
    while (read(wakeUpPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    if (byte != startupOver)
        TerminationEnd::logDuringStartup("termination signal", int(byte));
}

void endLoopOnRequest()
{
    TerminationEnd::endEventLoopNow("signal", int(lastSignal));
}

} // namespace

void endStartupWatch()
{
    if (!startupWatcher)
        return;
    const char byte = startupOver;
    ssize_t written = write(wakeUpPipe[1], &byte, 1);
    Q_UNUSED(written)
    startupWatcher->join();
    delete startupWatcher;
    startupWatcher = nullptr;
}

void watchTerminationSignals()
{
    // Blocking reads for the watcher thread; the handler never blocks on a
    // pipe that holds at most three bytes.
    if (pipe2(wakeUpPipe, O_CLOEXEC) != 0) {
        qWarning() << "[SIGNAL] termination signals keep their default action; no pipe";
        return;
    }
    startupWatcher = new std::thread(watchStartup);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    // One handler at a time: the count is not updated atomically.
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals)
        sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals) {
        struct sigaction inherited = {};
        // Whoever started us asked for the signal to be ignored (nohup).
        if (sigaction(number, nullptr, &inherited) == 0 && !(inherited.sa_flags & SA_SIGINFO) &&
            inherited.sa_handler == SIG_IGN)
            continue;
        sigaction(number, &action, nullptr);
    }
}

bool terminationRequested()
{
    return requested;
}

void quitOnTerminationSignals(QCoreApplication &app)
{
    if (wakeUpPipe[0] < 0)
        return;
    endStartupWatch();
    fcntl(wakeUpPipe[0], F_SETFL, fcntl(wakeUpPipe[0], F_GETFL) | O_NONBLOCK);
    auto *notifier = new QSocketNotifier(wakeUpPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        char byte = 0;
        while (read(wakeUpPipe[0], &byte, 1) == 1) {
        }
        // Only the start-up watcher's wake-up: no request.
        if (!requested)
            return;
        // Once the loop has ended, the closing sequence runs on anyway.
        notifier->setEnabled(false);
        endLoopOnRequest();
    });
    // A signal during the closing steps must not cut their waits short.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, notifier,
                     [notifier] { notifier->setEnabled(false); });
    // The request came during the last start-up step, and the watcher took
    // its wake-up: the loop ends as soon as it runs.
    if (requested) {
        notifier->setEnabled(false);
        QMetaObject::invokeMethod(&app, endLoopOnRequest, Qt::QueuedConnection);
    }
}
