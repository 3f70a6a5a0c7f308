#include "DisplayCheck.h"

#include "BoundedWait.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QList>
#include <QStringList>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <xcb/xcb.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// A connection the check made, closed when its last holder lets go.
struct XConnection
{
    xcb_connection_t *connection = nullptr;
    ~XConnection()
    {
        if (connection)
            xcb_disconnect(connection);
    }
};
#endif

// The X server completes its connection set-up (libxcb's own handshake,
// with the user's authorisation) within the bound. The connection is handed
// out open: see DisplayChoice::heldConnection.
bool xServerAnswers(const QByteArray &display, std::shared_ptr<void> *held)
{
#ifdef Q_OS_LINUX
    // Shared with the thread: a check that never ends closes it there.
    const auto check = std::make_shared<XConnection>();
    const bool finished = finishesWithin(kDisplayAnswerWithinMs, [check, display] {
        int screen = 0;
        check->connection = xcb_connect(display.constData(), &screen);
    });
    if (!finished || xcb_connection_has_error(check->connection))
        return false;
    *held = check;
    return true;
#else
    Q_UNUSED(display)
    Q_UNUSED(held)
    return true;
#endif
}

// The compositor answers a wl_display.sync request (object 1, opcode 0, a
// new callback object 2) within the bound. The wire format is the Wayland
// protocol's: native-endian 32-bit words, the second one the message's size
// in its high half and the opcode in its low half.
bool waylandCompositorAnswers(const QByteArray &display)
{
    QByteArray path = display;
    if (!path.startsWith('/'))
        path = qgetenv("XDG_RUNTIME_DIR") + '/' + display;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool answered = false;
    pollfd socketState = {fd, POLLOUT, 0};
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 ||
        (errno == EAGAIN && ::poll(&socketState, 1, kDisplayAnswerWithinMs) == 1 &&
         (socketState.revents & POLLOUT));
    if (connected) {
        const uint32_t sync[3] = {1, (12u << 16) | 0u, 2};
        socketState = {fd, POLLIN, 0};
        char reply[8];
        answered = ::send(fd, sync, sizeof sync, MSG_NOSIGNAL) == ssize_t(sizeof sync) &&
                   ::poll(&socketState, 1, kDisplayAnswerWithinMs) == 1 &&
                   ::recv(fd, reply, sizeof reply, 0) > 0;
    }
    ::close(fd);
    return answered;
}

// Where Qt looks for its platform plugins: QT_QPA_PLATFORM_PLUGIN_PATH,
// the "platforms" folders of QT_PLUGIN_PATH, of Qt's own plugin folder and
// of the executable's folder. Asked before the application object, which
// QLibraryInfo does not need.
bool waylandPlatformPluginInstalled()
{
    QStringList folders = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH")
                              .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QStringList pluginPaths =
        qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts) +
        QStringList{QLibraryInfo::location(QLibraryInfo::PluginsPath),
                    QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()};
    for (const QString &path : pluginPaths)
        folders << path + QStringLiteral("/platforms");
    for (const QString &folder : qAsConst(folders)) {
        if (!QDir(folder)
                 .entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files)
                 .isEmpty())
            return true;
    }
    return false;
}

} // namespace

DisplayChoice chooseDisplay(const QByteArray &platformVariable)
{
    QList<QByteArray> choices;
    for (const QByteArray &choice : platformVariable.split(';'))
        choices << choice.split(':').first().trimmed();
    choices.removeAll(QByteArray());
    const bool userNamed = !choices.isEmpty();
    // Wayland first: a socket that answers in a moment. Asking X can start
    // an X server on demand.
    if (!userNamed)
        choices = {"wayland", "xcb"};

    const QByteArray x11 = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    QStringList silent;
    QString missingPlugin;
    for (const QByteArray &choice : qAsConst(choices)) {
        if (choice == "xcb") {
            if (x11.isEmpty())
                continue;
            DisplayChoice answered;
            if (xServerAnswers(x11, &answered.heldConnection))
                return answered;
            silent << QStringLiteral("DISPLAY=%1").arg(QString::fromLocal8Bit(x11));
        } else if (choice.startsWith("wayland")) {
            if (wayland.isEmpty())
                continue;
            // Qt would abort on a platform it cannot load: only the user's
            // own choice is left to fail so.
            if (!userNamed && !waylandPlatformPluginInstalled()) {
                missingPlugin = QStringLiteral("Qt's Wayland platform plugin is not installed");
                continue;
            }
            if (waylandCompositorAnswers(wayland))
                return {userNamed ? QByteArray() : QByteArray("wayland"), QString(), nullptr};
            silent << QStringLiteral("WAYLAND_DISPLAY=%1").arg(QString::fromLocal8Bit(wayland));
        } else {
            return {}; // a platform that needs no display server
        }
    }
    silent.removeDuplicates();
    QString problem;
    if (!silent.isEmpty())
        problem = QStringLiteral("no display server answers at %1 within %2 ms")
                      .arg(silent.join(QStringLiteral(" or ")))
                      .arg(kDisplayAnswerWithinMs);
    else if (missingPlugin.isEmpty())
        problem = QStringLiteral("none is named for the platform");
    if (!missingPlugin.isEmpty())
        problem = problem.isEmpty() ? missingPlugin : problem + QStringLiteral("; ") + missingPlugin;
    return {QByteArray(), problem, nullptr};
}
