// What the close report costs the shutdown: nearly nothing when the reports
// are already finished, whole pauses of about 100 ms while they are not, and
// about 2000 ms plus the last pause's overrun when they never finish.

#include "IPlugin.h"
#include "LaunchReports.h"
#include "PluginIds.h"
#include "PluginManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QVariantList>

#include <algorithm>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Microseconds of one reportClose, over `samples` calls. The plugin's script
// counts tickets over its whole life, so earlier ones are marked finished.
QList<double> timeCloses(PluginManager *&manager, QObject *statistics,
                         const QVariantList &finishedFromAsk, int samples)
{
    static int ticketsIssued = 0;
    QList<double> micros;
    for (int i = 0; i < samples; ++i) {
        QVariantList script;
        for (int t = 0; t < ticketsIssued; ++t)
            script.append(1);
        statistics->setProperty("finishedFromAsk", script + finishedFromAsk);
        statistics->setProperty("calls", QStringList());
        QElapsedTimer clock;
        clock.start();
        reportClose(manager);
        micros.append(clock.nsecsElapsed() / 1e3);
        ticketsIssued += 2;
    }
    std::sort(micros.begin(), micros.end());
    return micros;
}

void report(const QString &what, const QList<double> &micros)
{
    const auto ms = [](double us) { return QString::number(us / 1000.0, 'f', 3); };
    out() << what << ": min " << ms(micros.first()) << " ms, median "
          << ms(micros.at(micros.size() / 2)) << " ms, max " << ms(micros.last()) << " ms over "
          << micros.size() << " calls\n";
    out().flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int calls = arguments.size() > 1 ? arguments.at(1).toInt() : 2000;

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/xplugins");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    if (!QFile::copy(QStringLiteral(SCRIPTED_STATISTICS_PATH),
                     folder + QStringLiteral("/libscripted.so"))) {
        out() << "cannot install the scripted statistics plugin into " << folder << "\n";
        return 1;
    }

    auto *manager = new PluginManager(&app);
    manager->loadPlugins();
    IPlugin *plugin = manager->getPlugin(QUuid(PluginIds::statistics));
    if (!plugin) {
        out() << "the scripted statistics plugin did not load\n";
        return 1;
    }
    QObject *statistics = plugin->object();

    report(QStringLiteral("finished at once"), timeCloses(manager, statistics, {}, calls));
    report(QStringLiteral("first report finished on the 2nd pass"),
           timeCloses(manager, statistics, {2, 1}, 10));
    report(QStringLiteral("second report finished on the 4th pass"),
           timeCloses(manager, statistics, {1, 4}, 5));
    report(QStringLiteral("never finished"), timeCloses(manager, statistics, {0, 0}, 3));

    manager->unloadPlugins();
    return 0;
}
