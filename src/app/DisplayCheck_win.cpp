#include "DisplayCheck.h"

// Windows has its desktop, always there.
DisplayChoice chooseDisplay(const QByteArray &)
{
    return DisplayChoice();
}
