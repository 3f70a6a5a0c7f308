#include "TerminationEnd.h"

#include <QCoreApplication>
#include <QtDebug>

namespace TerminationEnd {

void logDuringStartup(const char *what, int number)
{
    qInfo() << "[SIGNAL]" << what << number
            << "during start-up: the launcher ends once the plugin call under way returns";
}

void endEventLoopNow(const char *what, int number)
{
    qInfo().noquote() << "[SIGNAL] ending the event loop on"
                      << QStringLiteral("%1: %2").arg(QLatin1String(what)).arg(number);
    QCoreApplication::exit(0);
}

void onGuiThread(void (*function)())
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, function, Qt::QueuedConnection);
}

void whenLoopEnds(QCoreApplication &app, void (*closing)())
{
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, closing);
}

} // namespace TerminationEnd
