#pragma once

#include <QHash>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>

struct xcb_connection_t;

// A private Xvfb server, and what a test needs to do to top-level windows
// on it from outside the launcher: find one by title, ask it to close (as a
// window manager's close button does).
class VirtualDisplay
{
public:
    static bool isAvailable();

    // A screen of this size (a small one, e.g. 1024x600, to see a window fit).
    explicit VirtualDisplay(const QSize &screen = QSize(1280, 800));
    ~VirtualDisplay();

    // Starts Xvfb on a free display number; false when it did not come up.
    bool start();
    // ":<n>", for the DISPLAY of processes shown on this server.
    QString name() const;
    // The resource-id base of a client that connects now, which names the
    // lowest client slot free on the server; the connection is closed again.
    // 0 when none could be made.
    uint32_t nextClientResourceBase() const;

    // The viewable top-level window with this title, 0 when there is none.
    uint32_t viewableWindow(const QString &title);
    // Where the window is on the screen, and its size; empty when unknown.
    QRect geometry(uint32_t window);
    // Moves and sizes the window, as a player dragging it would.
    bool setGeometry(uint32_t window, const QRect &geometry);
    // Sends WM_DELETE_WINDOW to the window.
    bool requestClose(uint32_t window);
    // Gives the window the keyboard focus, as a window manager does when a
    // window opens or a dialog over it closes; with no window manager on
    // this display, none does. True once the window has it: the key events
    // sent after it then reach an active window.
    bool focus(uint32_t window);
    // X modifier masks for pressKey.
    static constexpr uint16_t shift = 0x1;
    static constexpr uint16_t control = 0x4;
    static constexpr uint16_t alt = 0x8;
    // Sends a press and a release of the key with this X keysym (for
    // example 0xff0d, Return) to the window, as the keyboard would, with
    // the modifiers held (and Shift, when the keysym is a key's shifted one).
    bool pressKey(uint32_t window, uint32_t keysym, uint16_t modifiers = 0);
    // Types printable ASCII text key by key.
    bool typeText(uint32_t window, const QString &text);

    // From now on, collects the startup-notification messages sent to the
    // root window (the desktop's busy cursor listens to the same).
    bool watchStartupMessages();
    // The messages received so far, each put together from its pieces.
    QStringList startupMessages();

private:
    QProcess m_server;
    QHash<uint32_t, QByteArray> m_partialMessages; // by sender window
    QStringList m_startupMessages;
    QString m_name;
    QSize m_screen;
    xcb_connection_t *m_connection = nullptr;
};
