/*
 * Runs an Xvfb server for a test and acts on its windows from outside, over one xcb connection.
 * start() has to succeed first, because it sets the display name and the connection that the
 * window methods use. A test then looks a window up by its title and passes the id to the calls
 * that move, focus, close or type into it. Startup messages arrive as events on the same
 * connection: watchStartupMessages() selects them, and startupMessages() drains the queue, keeping
 * unfinished texts between calls.
 */
#include "VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Waits for the server's reply. The 0 asks it to create the atom when the name is new, so
// XCB_ATOM_NONE comes back only when the request itself fails.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

QString windowTitle(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                    xcb_atom_t type)
{
    // The length counts 32-bit units, so 1024 reads at most 4096 bytes. A property that is missing
    // or has another type yields no bytes and so an empty title.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr);
    QString title;
    if (reply) {
        title = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
                                  xcb_get_property_value_length(reply));
    }
    std::free(reply);
    return title;
}

bool isViewable(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

} // namespace

bool VirtualDisplay::isAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

VirtualDisplay::VirtualDisplay(const QSize &screen)
    : m_screen(screen)
{
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    // terminate() lets Xvfb exit by itself within five seconds, and kill() follows only if it does
    // not. The last wait collects the killed process before QProcess is destroyed.
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }
}

bool VirtualDisplay::start()
{
    // -displayfd 1: Xvfb picks a free display and writes its number on stdout.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"),
                    QStringLiteral("%1x%2x24").arg(m_screen.width()).arg(m_screen.height()),
                    QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    if (!m_server.waitForStarted(10000))
        return false;
    QByteArray number;
    const QDeadlineTimer deadline(20000);
    // The number can arrive in pieces, and "9" may be the start of "99", so output is gathered
    // until the newline. One deadline covers all the reads together rather than restarting with
    // each.
    while (!number.contains('\n') && !deadline.hasExpired()) {
        if (!m_server.waitForReadyRead(int(deadline.remainingTime())))
            break;
        number += m_server.readAllStandardOutput();
    }
    if (!number.contains('\n'))
        return false;
    m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    m_connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
    // xcb_connect() returns an object even when connecting fails, so the error check is what
    // decides. The object stays in m_connection either way, for the destructor to release.
    return m_connection && !xcb_connection_has_error(m_connection);
}

QString VirtualDisplay::name() const
{
    return m_name;
}

uint32_t VirtualDisplay::nextClientResourceBase() const
{
    xcb_connection_t *connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
    // The setup data belongs to the connection, so the base is copied out before disconnecting.
    const uint32_t base =
        xcb_connection_has_error(connection) ? 0 : xcb_get_setup(connection)->resource_id_base;
    xcb_disconnect(connection);
    return base;
}

uint32_t VirtualDisplay::viewableWindow(const QString &title)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    // Only direct children of the root are searched. That finds top-level windows as long as no
    // window manager has put them inside frames of its own.
    xcb_query_tree_reply_t *tree =
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, screen->root), nullptr);
    if (!tree)
        return 0;
    const xcb_atom_t netWmName = atom(m_connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(m_connection, "UTF8_STRING");
    const xcb_window_t *children = xcb_query_tree_children(tree);
    uint32_t found = 0;
    // The tree lists children from the bottom of the stack up, so of two viewable windows with the
    // same title the lower one is returned.
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        const xcb_window_t window = children[i];
        const bool titled =
            windowTitle(m_connection, window, netWmName, utf8) == title ||
            windowTitle(m_connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == title;
        if (titled && isViewable(m_connection, window))
            found = window;
    }
    std::free(tree);
    return found;
}

bool VirtualDisplay::requestClose(uint32_t window)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(m_connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(m_connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&event));
    // True means the request was written to the server, not that the window has closed; the client
    // decides that later.
    return xcb_flush(m_connection) > 0;
}

bool VirtualDisplay::pressKey(uint32_t window, uint32_t keysym, uint16_t modifiers)
{
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    // X keycodes lie between 8 and 255, so the count is at most 248 and fits the uint8_t below.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)),
        nullptr);
    if (!mapping)
        return false;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    xcb_keycode_t keycode = 0;
    for (int i = 0; i < count * mapping->keysyms_per_keycode && !keycode; ++i) {
        if (keysyms[i] == keysym) {
            // The table holds keysyms_per_keycode entries for each keycode in turn. With 7 per key
            // and a lowest keycode of 8, index 211 is keycode 8 + 211 / 7 = 38, and 211 % 7 = 1
            // marks the shifted keysym.
            keycode = xcb_keycode_t(setup->min_keycode + i / mapping->keysyms_per_keycode);
            // The second keysym of a key is the one typed with Shift.
            if (i % mapping->keysyms_per_keycode == 1)
                modifiers |= shift;
        }
    }
    std::free(mapping);
    if (!keycode)
        return false;

    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    // Press and release share one event layout and differ in type and mask. Modifiers travel only
    // in the state field; no separate Shift or Control key events are sent.
    for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        xcb_key_press_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = type;
        event.detail = keycode;
        event.time = XCB_CURRENT_TIME;
        event.root = screen->root;
        event.event = window;
        event.child = XCB_NONE;
        event.state = modifiers;
        event.same_screen = 1;
        xcb_send_event(m_connection, 0, window,
                       type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS
                                             : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char *>(&event));
    }
    return xcb_flush(m_connection) > 0;
}

QRect VirtualDisplay::geometry(uint32_t window)
{
    xcb_get_geometry_reply_t *size =
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    QRect result;
    if (size) {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        // A window's own x and y are relative to its parent, so its corner (0, 0) is translated to
        // root coordinates instead. If either reply fails, the result stays an empty QRect.
        xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, screen->root, 0, 0),
            nullptr);
        if (place)
            result = QRect(place->dst_x, place->dst_y, size->width, size->height);
        std::free(place);
    }
    std::free(size);
    return result;
}

bool VirtualDisplay::setGeometry(uint32_t window, const QRect &geometry)
{
    // The casts keep the bits of a negative position: -10 becomes 0xfffffff6, which the server
    // reads as -10 again.
    const uint32_t values[] = {uint32_t(geometry.x()), uint32_t(geometry.y()),
                               uint32_t(geometry.width()), uint32_t(geometry.height())};
    const xcb_void_cookie_t cookie = xcb_configure_window_checked(
        m_connection, window,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
            XCB_CONFIG_WINDOW_HEIGHT,
        values);
    // Waits until the server has handled the request; a null error means it was accepted. After
    // the free the pointer is only compared with null.
    xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
    std::free(error);
    return !error;
}

bool VirtualDisplay::focus(uint32_t window)
{
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // The server handles requests in order, so this answer already reflects the focus request
    // above. If that was refused, as for a window that is not viewable, the reply names another
    // window and the result is false.
    xcb_get_input_focus_reply_t *reply =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    const bool focused = reply && reply->focus == window;
    std::free(reply);
    return focused;
}

bool VirtualDisplay::typeText(uint32_t window, const QString &text)
{
    // Printable ASCII keysyms are the characters themselves.
    for (const QChar c : text) {
        // Typing stops at the first character that cannot be sent, such as 'é' (0xe9), and the
        // ones before it have already gone out.
        if (c.unicode() > 0x7e || !pressKey(window, c.unicode()))
            return false;
    }
    return true;
}

bool VirtualDisplay::watchStartupMessages()
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    // Startup messages are sent to the root window with this event mask, so selecting it there
    // makes them reach this connection.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
    std::free(error);
    return !error;
}

QStringList VirtualDisplay::startupMessages()
{
    const xcb_atom_t begin = atom(m_connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(m_connection, "_NET_STARTUP_INFO");
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The top bit marks events made by xcb_send_event(): a client message then arrives as 161,
        // and 161 & 0x7f is 33, XCB_CLIENT_MESSAGE.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->format == 8 && (message->type == begin || message->type == more)) {
                QByteArray &text = m_partialMessages[message->window];
                // A begin message drops whatever an unfinished text from the same window left
                // behind.
                if (message->type == begin)
                    text.clear();
                const char *bytes = reinterpret_cast<const char *>(message->data.data8);
                const int length = int(qstrnlen(bytes, 20));
                text.append(bytes, length);
                // Each message carries 20 bytes, and a zero byte ends the text. 45 bytes come as
                // 20, 20 and 5, and the 5 completes them; 40 bytes need a third message holding
                // only the zero.
                if (length < 20) {
                    m_startupMessages << QString::fromUtf8(text);
                    m_partialMessages.remove(message->window);
                }
            }
        }
        std::free(event);
    }
    // Returns the whole list since watching began, not just the messages added by this call.
    return m_startupMessages;
}
