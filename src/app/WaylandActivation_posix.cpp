/*
 * Brings a window forward over xdg-activation, with one short-lived session per call. The session
 * borrows Qt's display and surface and binds the compositor's activation object on an event queue
 * of its own; callers check that it is offered before they use it. A token, given or fetched in a
 * round trip, is then presented for the surface, and the destructor sends that request off and
 * frees what the session made.
 */
#include "WaylandActivation.h"

#include "xdg-activation-v1-client-protocol.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstring>

namespace {

void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
              uint32_t)
{
    // Runs during the constructor's round trip, once per global; without a match the pointer stays
    // null, which isOffered() reports.
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        *static_cast<xdg_activation_v1 **>(data) = static_cast<xdg_activation_v1 *>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void onGlobalRemoved(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemoved};

// The string belongs to the event and is gone after this call, so its bytes are copied.
void onTokenDone(void *data, xdg_activation_token_v1 *, const char *token)
{
    *static_cast<QByteArray *>(data) = QByteArray(token);
}

const xdg_activation_token_v1_listener tokenListener = {onTokenDone};

// The compositor's activation, reached over Qt's connection on an event
// queue of our own: the round trips here dispatch only our objects, never
// Qt's, and nothing outlives the call.
class ActivationSession
{
public:
    explicit ActivationSession(QWindow *window)
    {
        // Each early return leaves m_activation null, so the session counts as not offered.
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) || !window)
            return;
        QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
        m_display = static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
        m_surface = static_cast<wl_surface *>(native->nativeResourceForWindow("surface", window));
        if (!m_display || !m_surface)
            return;
        m_queue = wl_display_create_queue(m_display);
        // New objects inherit the queue of the proxy they are made from. The wrapper gives the
        // registry our queue without moving Qt's display off its own; otherwise Qt could dispatch
        // the registry's events.
        auto *display = static_cast<wl_display *>(wl_proxy_create_wrapper(m_display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(display), m_queue);
        m_registry = wl_display_get_registry(display);
        wl_proxy_wrapper_destroy(display);
        wl_registry_add_listener(m_registry, &registryListener, &m_activation);
        // On return the globals have been announced, so m_activation is settled.
        wl_display_roundtrip_queue(m_display, m_queue);
    }

    ~ActivationSession()
    {
        // Proxies go before the queue they are attached to. The display and the surface are Qt's
        // and stay.
        if (m_activation)
            xdg_activation_v1_destroy(m_activation);
        if (m_registry)
            wl_registry_destroy(m_registry);
        // activate() only buffers its request; this flush sends it.
        if (m_display)
            wl_display_flush(m_display);
        if (m_queue)
            wl_event_queue_destroy(m_queue);
    }

    ActivationSession(const ActivationSession &) = delete;
    ActivationSession &operator=(const ActivationSession &) = delete;

    bool isOffered() const { return m_activation != nullptr; }

    // Compositors answer a token's commit at once: one round trip.
    QByteArray requestToken()
    {
        QByteArray token;
        xdg_activation_token_v1 *request = xdg_activation_v1_get_activation_token(m_activation);
        xdg_activation_token_v1_add_listener(request, &tokenListener, &token);
        xdg_activation_token_v1_set_surface(request, m_surface);
        xdg_activation_token_v1_commit(request);
        // The listener writes to the local token in this round trip; destroying the request before
        // returning keeps later events from that address.
        wl_display_roundtrip_queue(m_display, m_queue);
        xdg_activation_token_v1_destroy(request);
        return token;
    }

    void activate(const QByteArray &token)
    {
        xdg_activation_v1_activate(m_activation, token.constData(), m_surface);
    }

private:
    wl_display *m_display = nullptr;
    wl_surface *m_surface = nullptr;
    wl_event_queue *m_queue = nullptr;
    wl_registry *m_registry = nullptr;
    xdg_activation_v1 *m_activation = nullptr;
};

} // namespace

WaylandActivation::Outcome WaylandActivation::activate(QWindow *window, const QByteArray &token)
{
    ActivationSession session(window);
    if (!session.isOffered())
        return Outcome::NoActivation;
    const QByteArray presented = token.isEmpty() ? session.requestToken() : token;
    // The compositor may answer without a token; then nothing is presented and the caller falls
    // back.
    if (presented.isEmpty())
        return Outcome::NoActivation;
    session.activate(presented);
    return token.isEmpty() ? Outcome::OwnToken : Outcome::LaunchToken;
}

QByteArray WaylandActivation::requestToken(QWindow *window)
{
    ActivationSession session(window);
    return session.isOffered() ? session.requestToken() : QByteArray();
}
