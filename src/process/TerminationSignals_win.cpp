#include "TerminationSignals.h"

#include <QCoreApplication>

// Windows has no termination signals: a program there is asked to end
// through its windows.
void watchTerminationSignals() {}

bool terminationRequested()
{
    return false;
}

void endStartupWatch() {}

void quitOnTerminationSignals(QCoreApplication &app)
{
    Q_UNUSED(app)
}
