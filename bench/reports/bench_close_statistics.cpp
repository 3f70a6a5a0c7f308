// What the close report costs with the sample statistics plugin, whose
// reports finish once their record is in the spool, against no statistics
// plugin at all. Calls alternate between the two, so both see the same
// machine load. Prints one line per case:
//   <case> median_us p95_us calls
//
//   bench_close_statistics <statistics plugin library> [calls]
// XDG_DATA_HOME should point at a scratch folder: every call spools a line.

#include "LaunchReports.h"
#include "PluginIds.h"
#include "PluginManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <algorithm>

namespace {

double percentile(QVector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, int(fraction * values.size())));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        out << "usage: bench_close_statistics <libstatistics.so> [calls]\n";
        return 2;
    }
    const int calls = arguments.size() > 2 ? arguments.at(2).toInt() : 200;

    // Plugins are found beside the executable: first an empty folder for
    // the manager without statistics, then the plugin for the other.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/xplugins");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    auto *without = new PluginManager(&app);
    without->loadPlugins();
    if (!QFile::copy(arguments.at(1), folder + QStringLiteral("/libstatistics.so"))) {
        out << "cannot copy " << arguments.at(1) << " into " << folder << '\n';
        return 1;
    }
    auto *with = new PluginManager(&app);
    with->loadPlugins();
    with->initAndStartPlugins();
    if (!with->getPlugin(QUuid(PluginIds::statistics))) {
        out << "the statistics plugin did not load\n";
        return 1;
    }

    QVector<double> withMicros;
    QVector<double> withoutMicros;
    QElapsedTimer clock;
    for (int i = 0; i < calls; ++i) {
        clock.start();
        reportClose(with);
        withMicros.append(clock.nsecsElapsed() / 1e3);
        clock.start();
        reportClose(without);
        withoutMicros.append(clock.nsecsElapsed() / 1e3);
    }
    const auto line = [&](const char *name, const QVector<double> &micros) {
        out << name << ' ' << percentile(micros, 0.5) << ' ' << percentile(micros, 0.95) << ' '
            << micros.size() << '\n';
    };
    line("with_statistics", withMicros);
    line("without_statistics", withoutMicros);
    with->unloadPlugins();
    return 0;
}
