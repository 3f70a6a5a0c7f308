/*
 * Watches the application's events on Wayland and presents an activation token once for the next
 * raised top-level window. expectRaise() arms the filter; a raise of an exposed window presents at
 * once, while one not yet exposed is remembered until its expose event. present() disarms the
 * filter again, so later raises pass unnoticed until the next expectRaise().
 */
#include "WindowActivation.h"

#include "WaylandActivation.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <QtDebug>

WindowActivation::WindowActivation(QObject *parent)
    : QObject(parent)
{
    // Only Wayland needs it; elsewhere no event passes through here.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qApp->installEventFilter(this);
}

void WindowActivation::expectRaise(const QByteArray &token)
{
    // A newer launch replaces a token not yet presented, and the window waiting for the old one
    // must be raised again.
    m_expected = true;
    m_token = token;
    m_waitingFor.clear();
}

bool WindowActivation::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_expected)
        return false;
    // QWidget::raise() tells the widget so; a top-level one is a window
    // coming forward.
    if (event->type() == QEvent::ZOrderChange) {
        // Child widgets get this event too, and without a window handle there is no surface to
        // present for.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !widget->isWindow() || !widget->isVisible() || !widget->windowHandle())
            return false;
        if (widget->windowHandle()->isExposed())
            present(widget);
        else
            m_waitingFor = widget;
    } else if (event->type() == QEvent::Expose && m_waitingFor &&
               watched == m_waitingFor->windowHandle() && m_waitingFor->windowHandle()->isExposed()) {
        present(m_waitingFor);
    }
    // The filter only observes: each event goes on to its receiver.
    return false;
}

void WindowActivation::present(QWidget *widget)
{
    // Disarmed before the call, so one expected raise presents one token.
    m_expected = false;
    m_waitingFor.clear();
    const QByteArray token = m_token;
    m_token.clear();
    switch (WaylandActivation::activate(widget->windowHandle(), token)) {
    case WaylandActivation::Outcome::LaunchToken:
        qInfo() << "[WINDOW] activation: the launch's token presented";
        break;
    case WaylandActivation::Outcome::OwnToken:
        qInfo() << "[WINDOW] activation: no token came with the launch; presented one of our own";
        break;
    case WaylandActivation::Outcome::NoActivation:
        QApplication::alert(widget);
        qInfo() << "[WINDOW] activation: the compositor offers none; asked for attention";
        break;
    }
}
