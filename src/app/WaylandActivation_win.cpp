#include "WaylandActivation.h"

// Windows and other desktops without Wayland: the window's own raise.
WaylandActivation::Outcome WaylandActivation::activate(QWindow *, const QByteArray &)
{
    return Outcome::NoActivation;
}

QByteArray WaylandActivation::requestToken(QWindow *)
{
    return QByteArray();
}
