// Masking is on the path of every log line and of every command line the
// primary receives. Two figures, each against a floor measured in the same
// interleaved rounds:
// - masking's cost per KiB of a mixed text (links with parameters, secrets
//   in several shapes, JSON, prose) from 1 KiB to 1 MiB, against converting
//   the same text to UTF-8 (a plain linear pass);
// - the CPU time a real primary's GUI thread (the launcher with the sample
//   command-line and window plugins, offscreen) spends on a 128 KiB
//   argument of a second launch and on a 1 MiB message written straight to
//   the command socket, against the same roads with a short link.
// The GUI thread's time is read from /proc/<pid>/task/<pid>/schedstat
// (nanoseconds on a CPU) before the message and once the thread is idle
// again after it; the goal is under 50 ms each.

#include "CommandFrames.h"
#include "LauncherSandbox.h"

#include "olauncher/CredentialMask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString piece = QStringLiteral(
    "orvane://library/42?game=7&lang=de&token=abc%20def&state=xyz ; "
    "url=https%3A%2F%2Fid.example%2Fcb%3Fcode%3D123%26x%3D1 "
    "{\"password\":\"p w\",\"name\":\"Ann\"} Authorization: Bearer eyJa.eyJb.c "
    "the quick brown fox jumps over the lazy dog: 12:30, 100% done\n");

QString textOf(int bytes)
{
    QString text;
    while (text.size() < bytes)
        text += piece;
    text.truncate(bytes);
    return text;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

template<typename F>
double nsOf(F f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return double(timer.nsecsElapsed());
}

void maskingPerKiB(int rounds)
{
    std::printf("## masking cost per KiB (median of %d interleaved rounds)\n\n", rounds);
    std::printf("| size | masking ns/KiB | floor (toUtf8) ns/KiB | ratio to floor | "
                "per KiB vs 1 KiB |\n|---|---|---|---|---|\n");
    double perKiBAt1 = 0;
    for (int kib : {1, 4, 16, 64, 256, 1024}) {
        const QString text = textOf(kib * 1024);
        const int repeats = std::max(1, 256 / kib);
        std::vector<double> mask;
        std::vector<double> floor;
        for (int round = 0; round < rounds; ++round) {
            mask.push_back(nsOf([&] {
                               for (int i = 0; i < repeats; ++i)
                                   maskCredentials(text);
                           }) /
                           repeats / kib);
            floor.push_back(nsOf([&] {
                                for (int i = 0; i < repeats; ++i)
                                    text.toUtf8();
                            }) /
                            repeats / kib);
        }
        const double m = median(mask);
        const double f = median(floor);
        if (kib == 1)
            perKiBAt1 = m;
        std::printf("| %d KiB | %.0f | %.0f | %.1f× | %.2f× |\n", kib, m, f, m / f,
                    m / perKiBAt1);
    }
    std::printf("\n");
}

qint64 guiThreadNs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toLongLong();
}

// CPU time of the GUI thread from now until it has been idle for a while
// after `done` holds.
template<typename Send, typename Done>
double guiCostMs(qint64 pid, Send send, Done done)
{
    const qint64 before = guiThreadNs(pid);
    send();
    LauncherSandbox::waitFor(done, 30000);
    qint64 last = guiThreadNs(pid);
    for (;;) {
        QThread::msleep(100);
        const qint64 now = guiThreadNs(pid);
        if (now - last < 200000)
            break;
        last = now;
    }
    return (last - before) / 1e6;
}

bool sendFrame(const QString &socketPath, const QString &message)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write(CommandFrames::frame(message.toUtf8()));
    while (socket.bytesToWrite() > 0)
        socket.waitForBytesWritten(5000);
    return socket.waitForReadyRead(30000);
}

int receivedLines(const LauncherSandbox &sandbox)
{
    return messagesStartingWith(sandbox.logLines(), QStringLiteral("[CMD] received:")).size();
}

void guiThreadCost(int rounds)
{
    LauncherSandbox sandbox;
    if (!sandbox.isValid() || !sandbox.addSamplePlugin(QStringLiteral("libcommandline.so")) ||
        !sandbox.addSamplePlugin(QStringLiteral("libmainwindow.so"))) {
        std::printf("sandbox failed: %s\n", qPrintable(sandbox.errorText()));
        return;
    }
    QProcess *primary = sandbox.start();
    if (!sandbox.waitForLogMessage(QStringLiteral("[IPC] command server listening:"))) {
        std::printf("primary did not start\n");
        return;
    }
    const qint64 pid = primary->processId();
    const QString socketPath = sandbox.runtimeDirectory() + QStringLiteral("/orvane/orvane-commands");
    const QString shortLink = QStringLiteral("orvane://library?game=1");
    // The longest single argument Linux passes, and the longest message the
    // socket takes, both links full of parameters and secrets.
    const QString longArgument = QStringLiteral("orvane://library?") + textOf(128 * 1024 - 32)
                                                                           .replace('\n', ' ')
                                                                           .replace(" ; ", "&x=");
    const QString longMessage = QStringLiteral("orvane://library?") + textOf(1024 * 1024 - 64);

    std::vector<double> argumentMs, argumentFloor, messageMs, messageFloor;
    int expected = receivedLines(sandbox);
    auto byLaunch = [&](const QString &argument) {
        ++expected;
        return guiCostMs(
            pid, [&] { sandbox.run({argument}); },
            [&] { return receivedLines(sandbox) >= expected; });
    };
    auto bySocket = [&](const QString &message) {
        ++expected;
        return guiCostMs(
            pid, [&] { sendFrame(socketPath, message); },
            [&] { return receivedLines(sandbox) >= expected; });
    };
    for (int round = 0; round < rounds; ++round) {
        argumentFloor.push_back(byLaunch(shortLink));
        argumentMs.push_back(byLaunch(longArgument));
        messageFloor.push_back(bySocket(shortLink));
        messageMs.push_back(bySocket(longMessage));
    }
    std::printf("## GUI thread of a primary (median of %d interleaved rounds)\n\n", rounds);
    std::printf("| road | measured | floor (a short link, same road) | goal | met |\n"
                "|---|---|---|---|---|\n");
    std::printf("| 128 KiB argument of a second launch | %.1f ms | %.1f ms | < 50 ms | %s |\n",
                median(argumentMs), median(argumentFloor),
                median(argumentMs) < 50 ? "yes" : "**no**");
    std::printf("| 1 MiB message on the command socket | %.1f ms | %.1f ms | < 50 ms | %s |\n",
                median(messageMs), median(messageFloor), median(messageMs) < 50 ? "yes" : "**no**");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 7;
    maskingPerKiB(rounds);
    guiThreadCost(std::max(3, rounds / 2));
    return 0;
}
