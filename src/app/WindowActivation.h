#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QWidget;

// On a Wayland desktop a window cannot bring itself forward: the launching
// program's activation token must be presented for it (see
// WaylandActivation). When a command line forwarded by a later launch makes
// the window come forward (the command-line handler raises it), the token
// that launch carried is presented for it, and at the window's first show
// the token of the launcher's own launch; without a token, or where the
// compositor offers no activation, the window asks for attention as the
// compositor allows. Elsewhere the window's own raise does the job and
// this object does nothing.
class WindowActivation : public QObject
{
public:
    explicit WindowActivation(QObject *parent);

    // A forwarded command line arrives: the next raise of a top-level window
    // is for it. `token`: the one its launch carried, empty when none came.
    void expectRaise(const QByteArray &token);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void present(QWidget *widget);

    bool m_expected = false;
    QByteArray m_token;
    // Raised before it was on screen: the token waits for it to show.
    QPointer<QWidget> m_waitingFor;
};
