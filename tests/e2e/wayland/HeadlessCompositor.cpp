/*
 * Starts weston or sway without a screen and waits until it really accepts clients. The runtime
 * folder ties the steps together: sway's configuration, the log and the sockets all lie there, and
 * start() finds the socket's name by looking into it. Once start() has succeeded, clients can
 * connect by that name, and with sway the window tree can be queried through a second socket in
 * the same folder. The destructor ends the process.
 */
#include "HeadlessCompositor.h"

#include "LauncherSandbox.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Passed to weston on its command line and then polled under the same name, so start() need not
// search for it.
const char WestonSocket[] = "wayland-orvane-test";

// Sway's configuration: a link's token may take the focus; no X.
const char SwayConfig[] = "focus_on_window_activation focus\n"
                          "xwayland disable\n";

// Searches the tree depth first and returns the first focused node that has a pid. A focused node
// without one, such as an empty workspace, is passed over. Floating windows hang in a list of
// their own, so both lists are walked.
qint64 focusedPidIn(const QJsonObject &node)
{
    if (node.value(QStringLiteral("focused")).toBool() && node.contains(QStringLiteral("pid")))
        return qint64(node.value(QStringLiteral("pid")).toDouble());
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray()) {
            const qint64 pid = focusedPidIn(child.toObject());
            if (pid)
                return pid;
        }
    }
    return 0;
}

// A socket file can exist before anyone listens on it, or be left over from a dead process, so
// only a connection counts. It is closed again on return.
bool acceptsClients(const QString &path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    return socket.waitForConnected(1000);
}

} // namespace

HeadlessCompositor::HeadlessCompositor(Kind kind, const QString &runtimeDirectory,
                                       const QStringList &wrapper)
    : m_kind(kind)
    , m_runtimeDirectory(runtimeDirectory)
    , m_wrapper(wrapper)
{}

HeadlessCompositor::~HeadlessCompositor()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The compositor gets ten seconds to end in an orderly way before it is killed.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool HeadlessCompositor::isInstalled(Kind kind)
{
    return !QStandardPaths::findExecutable(kind == Kind::Weston ? QStringLiteral("weston")
                                                                : QStringLiteral("sway"))
                .isEmpty();
}

bool HeadlessCompositor::start()
{
    // Built from nothing instead of copied, so a DISPLAY or WAYLAND_DISPLAY of the test's own
    // session does not reach the compositor.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDirectory);
    environment.insert(QStringLiteral("HOME"), m_runtimeDirectory);
    QStringList command;
    if (m_kind == Kind::Weston) {
        command = QStringList{QStringLiteral("weston"), QStringLiteral("--backend=headless-backend.so"),
                   QStringLiteral("--socket=%1").arg(QLatin1String(WestonSocket)),
                   QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")};
    } else {
        const QString config = m_runtimeDirectory + QStringLiteral("/sway-config");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(SwayConfig) < 0) {
            m_error = QStringLiteral("cannot write ") + config;
            return false;
        }
        // Closing flushes the buffered text to disk before sway opens the file by its path.
        file.close();
        // Pixels in memory: no GPU, no input devices, no seat manager.
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        command = QStringList{QStringLiteral("sway"), QStringLiteral("-c"), config};
    }
    // The wrapper goes in front, so its first word becomes the program: {setpriv, X} and {sway,
    // -c, file} run setpriv with X, sway, -c and file. An empty wrapper leaves the command as it
    // is.
    command = m_wrapper + command;
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(command.first());
    m_process.setArguments(command.mid(1));
    m_process.setStandardOutputFile(m_runtimeDirectory + QStringLiteral("/compositor.log"));
    m_process.setStandardErrorFile(m_runtimeDirectory + QStringLiteral("/compositor.log"));
    m_process.start();
    if (!m_process.waitForStarted(LauncherSandbox::DefaultTimeoutMs)) {
        m_error = QStringLiteral("cannot start ") + command.join(QLatin1Char(' '));
        return false;
    }

    // Weston's socket has the name asked for; sway takes the first free one.
    const QDir runtime(m_runtimeDirectory);
    const bool serving = LauncherSandbox::waitFor([&] {
        // Ends the wait at once when the process has died. The socket name is still empty then,
        // which the check after the loop takes as failure.
        if (m_process.state() == QProcess::NotRunning)
            return true;
        // QDir::System is needed for entryList to return sockets. The expression keeps wayland-1
        // but drops wayland-1.lock, which the wildcard also matches.
        const QStringList sockets =
            m_kind == Kind::Weston
                ? QStringList{QLatin1String(WestonSocket)}
                : runtime.entryList({QStringLiteral("wayland-*")}, QDir::System)
                      .filter(QRegularExpression(QStringLiteral("^wayland-[0-9]+$")));
        for (const QString &socket : sockets) {
            // Sway must also have its IPC socket in place, because swayTree() depends on it.
            if (acceptsClients(runtime.filePath(socket)) &&
                (m_kind == Kind::Weston ||
                 !runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System).isEmpty())) {
                m_socketName = socket;
                return true;
            }
        }
        return false;
    });
    if (!serving || m_socketName.isEmpty()) {
        QFile log(m_runtimeDirectory + QStringLiteral("/compositor.log"));
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("the compositor did not serve: ") + QString::fromUtf8(log.readAll());
        return false;
    }
    return true;
}

QJsonObject HeadlessCompositor::swayTree() const
{
    const QStringList sockets =
        QDir(m_runtimeDirectory).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    if (sockets.isEmpty())
        return QJsonObject();
    QProcess swaymsg;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces any inherited value, so that swaymsg talks to this sway and not to one the tester's
    // desktop may be running.
    environment.insert(QStringLiteral("SWAYSOCK"),
                       QDir(m_runtimeDirectory).filePath(sockets.first()));
    swaymsg.setProcessEnvironment(environment);
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!swaymsg.waitForFinished(LauncherSandbox::DefaultTimeoutMs))
        return QJsonObject();
    return QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object();
}

// 0 can also mean that the tree could not be read: without an IPC socket, after a timeout or with
// invalid JSON, swayTree() returns an empty object, in which no pid is found.
qint64 HeadlessCompositor::focusedClientPid() const
{
    return focusedPidIn(swayTree());
}
