/*
 * Reads the ids a desktop passes in the environment and, for a launch that shows no window, tells
 * X11 listeners that the start is over. The ids have to be read before they are removed:
 * takeActivationToken() and completeStartupNotification() each unset a variable.
 * startupNotifiedOverX11() tests the variable that takeActivationToken() clears, so it must be
 * asked first. The X11 work runs under a time limit on a connection of its own.
 */
#include "StartupNotification.h"

#include "BoundedWait.h"

#include <QByteArray>
#include <QtDebug>

#ifdef Q_OS_LINUX
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace {

const char StartupIdVariable[] = "DESKTOP_STARTUP_ID";
const char ActivationTokenVariable[] = "XDG_ACTIVATION_TOKEN";
// The connection and its round trips; a server that accepts and never
// answers must not keep the launch from ending.
constexpr int kNotificationWithinMs = 3000;

#ifdef Q_OS_LINUX
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    // The 0 lets the server create the atom when it does not exist yet. A failed request gives a
    // null reply, which becomes XCB_ATOM_NONE.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_screen_t *screenOf(xcb_connection_t *connection, int number)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Counts the wanted number down to 0 while walking the screens; a number past the last one
    // ends in null.
    for (; screens.rem; --number, xcb_screen_next(&screens)) {
        if (number == 0)
            return screens.data;
    }
    return nullptr;
}

// The startup-notification protocol: the text with its closing NUL, in
// pieces of 20 bytes, the first as _NET_STARTUP_INFO_BEGIN and the rest as
// _NET_STARTUP_INFO, sent to the root window for whoever watches its
// property changes. The pieces name a window of the sender's own, by which
// receivers put them together again.
bool sendToRoot(xcb_connection_t *connection, const xcb_screen_t *screen,
                const QByteArray &message)
{
    const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE)
        return false;
    const xcb_window_t sender = xcb_generate_id(connection);
    // Keeps window managers from handling this helper window, which is never mapped and only lends
    // its id to the messages.
    const uint32_t overrideRedirect = 1;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, sender, screen->root, -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);

    const QByteArray text = message + '\0';
    // "remove: ID=abc" is 14 bytes, 15 with the NUL, and fits one message; an id of 25 plain
    // characters makes 37 bytes, sent as 20 and 17.
    for (int sent = 0; sent < text.size(); sent += 20) {
        xcb_client_message_event_t event;
        // A last piece shorter than 20 bytes is thus padded with zeros.
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = sent == 0 ? begin : more;
        std::memcpy(event.data.data8, text.constData() + sent,
                    size_t(std::min(20, int(text.size()) - sent)));
        xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char *>(&event));
    }
    xcb_destroy_window(connection, sender);
    // A round trip: the server has taken every piece before we disconnect.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // Tells only that the connection held, not that anyone was listening for the messages.
    return !xcb_connection_has_error(connection);
}
#endif

} // namespace

QByteArray startupRemoveMessage(const QByteArray &id)
{
    QByteArray value = id;
    if (value.contains(' ') || value.contains('"') || value.contains('\\')) {
        // Backslashes go first; otherwise those added before the quotes would be doubled too. An
        // id of a"b ends up as "a\"b" with its outer quotes.
        value.replace('\\', "\\\\").replace('"', "\\\"");
        value = '"' + value + '"';
    }
    return "remove: ID=" + value;
}

QByteArray takeActivationToken()
{
    const QByteArray token = qgetenv(ActivationTokenVariable);
    qunsetenv(ActivationTokenVariable);
    return token.isEmpty() ? desktopStartupId() : token;
}

bool startupNotifiedOverX11()
{
    // A variable set to an empty value counts as well.
    if (qEnvironmentVariableIsSet(ActivationTokenVariable))
        return false;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Without a platform variable, WAYLAND_DISPLAY alone decides. Only the start of the value is
    // compared, so "xcb;wayland" counts as X11.
    const bool waylandPlatform = platform.isEmpty() || platform.startsWith("wayland");
    return !(waylandPlatform && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

QByteArray desktopStartupId()
{
    return qgetenv(StartupIdVariable);
}

void completeStartupNotification(const QByteArray &id)
{
    // Done before any return, so the variable is gone even when no message is sent.
    qunsetenv(StartupIdVariable);
    if (id.isEmpty())
        return;
#ifdef Q_OS_LINUX
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray message = startupRemoveMessage(id);
    // The flag is shared and the other captures are copies, so the work depends on nothing in this
    // function's stack frame if the wait is given up first.
    const auto sent = std::make_shared<std::atomic<bool>>(false);
    const bool finished = finishesWithin(kNotificationWithinMs, [display, message, sent] {
        int screenNumber = 0;
        xcb_connection_t *connection = xcb_connect(display.constData(), &screenNumber);
        const xcb_screen_t *screen =
            xcb_connection_has_error(connection) ? nullptr : screenOf(connection, screenNumber);
        // Without a usable screen nothing is sent and false is stored.
        sent->store(screen && sendToRoot(connection, screen, message));
        // Needed after a failed connect too: xcb_connect() still returns an object that has to be
        // freed.
        xcb_disconnect(connection);
    });
    // The flag counts only once the work has finished; a timeout gets its own warning.
    if (finished && sent->load())
        qInfo() << "[LAUNCH] startup notification completed:" << id;
    else if (finished)
        qWarning() << "[LAUNCH] cannot complete the startup notification on the display:" << id;
    else
        qWarning() << "[LAUNCH] the display did not answer within ms; startup notification "
                      "left:"
                   << kNotificationWithinMs << id;
#endif
}
