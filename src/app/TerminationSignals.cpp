#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read on the GUI thread.
int wakeUpPipe[2] = {-1, -1};
volatile sig_atomic_t signalCount = 0;

// Only async-signal-safe calls here.
void onTerminationSignal(int number)
{
    if (++signalCount > 1) {
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    const int savedErrno = errno;
    const char byte = char(number);
    ssize_t written = write(wakeUpPipe[1], &byte, 1);
    Q_UNUSED(written)
    errno = savedErrno;
}

} // namespace

void quitOnTerminationSignals(QCoreApplication &app)
{
    if (pipe2(wakeUpPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "[SIGNAL] termination signals keep their default action; no pipe";
        return;
    }
    auto *notifier = new QSocketNotifier(wakeUpPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        char byte = 0;
        while (read(wakeUpPipe[0], &byte, 1) == 1) {
        }
        // Once the loop has ended, the closing sequence runs on anyway.
        notifier->setEnabled(false);
        qInfo() << "[SIGNAL] ending the event loop on signal:" << int(byte);
        QCoreApplication::exit(0);
    });
    // A signal during the closing steps must not cut their waits short.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, notifier,
                     [notifier] { notifier->setEnabled(false); });

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    // One handler at a time: the count is not updated atomically.
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals)
        sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals)
        sigaction(number, &action, nullptr);
}

#else

void quitOnTerminationSignals(QCoreApplication &app)
{
    Q_UNUSED(app)
}

#endif
