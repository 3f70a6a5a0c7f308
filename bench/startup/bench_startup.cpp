// Start-up benchmark: runs the real launcher N times (default 20) in one
// sandbox with one probe plugin that ends the event loop right after start.
// For each run it measures, from just before the process is started:
//   ready - until the probe is told the host is ready (onHostReady)
//   exit  - until the process has exited cleanly
// and prints min / median / mean / max in milliseconds.
//
//   bench_startup [runs]

#include "LauncherSandbox.h"
#include "PluginIds.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <numeric>

namespace {

QString summary(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    const double mean = std::accumulate(values.cbegin(), values.cend(), 0.0) / values.size();
    return QStringLiteral("min %1  median %2  mean %3  max %4 ms")
        .arg(values.first(), 0, 'f', 1)
        .arg(values.at(values.size() / 2), 0, 'f', 1)
        .arg(mean, 0, 'f', 1)
        .arg(values.last(), 0, 'f', 1);
}

// Epoch milliseconds of the last onHostReady in the journal, or -1.
qint64 lastHostReadyMs(const QList<QJsonObject> &journal)
{
    for (auto it = journal.crbegin(); it != journal.crend(); ++it) {
        if (it->value(QStringLiteral("call")).toString() == QLatin1String("onHostReady"))
            return it->value(QStringLiteral("ms")).toVariant().toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int runs = qMax(1, argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20);

    LauncherSandbox sandbox;
    if (!sandbox.isValid()) {
        out << "no sandbox: " << sandbox.errorText() << '\n';
        return 1;
    }
    const QString probe = sandbox.addProbe(
        {{QStringLiteral("id"), PluginIds::mainWindow}, {QStringLiteral("exitAfterStartMs"), 0}});

    QVector<double> ready;
    QVector<double> exited;
    for (int i = 0; i < runs; ++i) {
        const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
        QElapsedTimer clock;
        clock.start();
        const LauncherRun run = sandbox.run();
        const double exitMs = clock.nsecsElapsed() / 1e6;
        if (!run.finished || run.exitCode != 0) {
            out << "run " << i << " failed:\n" << sandbox.describe(run) << '\n';
            return 1;
        }
        ready.append(double(lastHostReadyMs(sandbox.journal(probe)) - startedAt));
        exited.append(exitMs);
        // Keep the files small; each run starts from the same state.
        QFile::remove(sandbox.logFilePath());
    }

    out << "launcher start-up over " << runs << " runs\n"
        << "  to onHostReady: " << summary(ready) << '\n'
        << "  to clean exit:  " << summary(exited) << '\n';
    return 0;
}
