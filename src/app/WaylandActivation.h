#pragma once

#include <QByteArray>

class QWindow;

// The xdg-activation protocol of Wayland compositors, which Qt 5 does not
// speak: a window comes forward when its program presents an activation
// token for the window's surface. Desktops hand a launched program a token
// (XDG_ACTIVATION_TOKEN); a program may also ask the compositor for one
// itself, and the compositor decides what such a token earns it (the focus,
// or a mark that the window wants attention). Both run on the GUI thread,
// on Qt's own connection to the compositor, and return once the compositor
// has answered.
namespace WaylandActivation {
enum class Outcome {
    LaunchToken,  // the token given was presented
    OwnToken,     // none given: one the compositor issued to us was presented
    NoActivation, // not on Wayland, or the compositor offers no activation
};

// Presents `token` (when empty, one asked for now) for `window`'s surface.
Outcome activate(QWindow *window, const QByteArray &token);

// A token the compositor issues for `window`'s surface; empty when it
// offers no activation or the window has no surface.
QByteArray requestToken(QWindow *window);
} // namespace WaylandActivation
