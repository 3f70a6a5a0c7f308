#pragma once

#include <QByteArray>

// The desktop's startup notification (the busy cursor after a click on a
// desktop entry that asks for it). Qt ends the sequence when a launcher shows
// its window; a launch that only hands its command line over shows none, so
// it ends the sequence itself with the X11 "remove" message on the root
// window, naming DESKTOP_STARTUP_ID. The running launcher's window stays
// where it is: bringing it forward is the command-line handler's choice.
//
// DESKTOP_STARTUP_ID as the process received it; read before the
// application object, whose X11 connection takes the variable away.
QByteArray desktopStartupId();

// The token a desktop handed this launch to let a window of it come
// forward: XDG_ACTIVATION_TOKEN (Wayland's), else DESKTOP_STARTUP_ID, where
// Wayland desktops that predate the former put it (and X11 desktops their
// id). XDG_ACTIVATION_TOKEN is taken out of the environment, so nothing
// this process starts inherits it. Read before the application object.
QByteArray takeActivationToken();

// Whether a second launch ends the desktop's busy state itself, over X11:
// not in a Wayland session, where the id is a Wayland token that the running
// launcher presents for its window (ending the busy state there), and that
// an X11 "remove" would make void.
bool startupNotifiedOverX11();

// Ends the sequence `id` and removes DESKTOP_STARTUP_ID from this process's
// environment. Without an id, or without an X display to send to, does
// nothing else. A display that does not answer within a bound is given up
// (with a warning): the launch does not wait for it.
void completeStartupNotification(const QByteArray &id);

// The message that ends the sequence `id`: "remove: ID=<id>", the value
// quoted when it holds a blank, a quote or a backslash.
QByteArray startupRemoveMessage(const QByteArray &id);
