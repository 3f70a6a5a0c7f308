#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A real Wayland compositor without a screen, for one test: weston with its
// headless backend, or sway (wlroots) headless with XWayland off. It serves
// in the folder given as XDG_RUNTIME_DIR; `wrapper` (setpriv ...) runs it
// as another user, sway refusing to run as root. Stopped with the object.
class HeadlessCompositor
{
public:
    enum class Kind { Weston, Sway };

    HeadlessCompositor(Kind kind, const QString &runtimeDirectory,
                       const QStringList &wrapper = QStringList());
    ~HeadlessCompositor();
    HeadlessCompositor(const HeadlessCompositor &) = delete;
    HeadlessCompositor &operator=(const HeadlessCompositor &) = delete;

    static bool isInstalled(Kind kind);

    // Starts it and waits until its socket takes clients; false, with
    // errorText(), when it did not.
    bool start();
    QString errorText() const { return m_error; }
    // WAYLAND_DISPLAY for its clients: the socket's name in the runtime folder.
    QString socketName() const { return m_socketName; }

    // Sway only: its tree of windows (swaymsg -t get_tree), and the pid of
    // the client whose window has the focus (0: none).
    QJsonObject swayTree() const;
    qint64 focusedClientPid() const;

private:
    Kind m_kind;
    QString m_runtimeDirectory;
    QStringList m_wrapper;
    QProcess m_process;
    QString m_socketName;
    QString m_error;
};
