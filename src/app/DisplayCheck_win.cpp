#include "DisplayCheck.h"

// Windows has its desktop, always there.
QString unreachableDisplay(const QByteArray &)
{
    return QString();
}
