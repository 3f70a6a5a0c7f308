/*
 * Decides, before any application object exists, which Qt platform this process runs on, and
 * carries that decision through the environment. The choice looks at the instance lock first and
 * the displays second, and returns a value that PlatformForThisProcess consumes. That object
 * overrides the platform variable until applicationConnected() puts it back, and holds the display
 * check's connection for the same time. A launch left without a display ends through a logged
 * message and its own exit code instead.
 */
#include "LaunchPlatform.h"

#include "DisplayCheck.h"
#include "ProcessSetup.h"
#include "SingleInstance.h"

#include "olauncher/Log.h"

#include <QFileInfo>
#include <QList>
#include <QtDebug>

namespace {

// Needs no display and loads neither fonts nor OpenGL: all a launch that
// only hands its command line over uses of the toolkit.
const char HandOverPlatformName[] = "minimal";
const char PlatformVariable[] = "QT_QPA_PLATFORM";

// The executable's folder as QCoreApplication would give it, asked before
// the application object exists.
QString executableFolder()
{
#ifdef Q_OS_WIN
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return QFileInfo(QString::fromWCharArray(path, int(length))).absolutePath();
#else
    // The link has to be resolved: absolutePath() would give /proc/self, not the folder of the
    // program.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
#endif
}

bool anotherLauncherRuns()
{
    return SingleInstance::anotherLauncherRuns(executableFolder());
}

} // namespace

bool platformNeedsDisplay(const QByteArray &platformVariable)
{
#ifdef Q_OS_UNIX
    // With nothing set Qt picks its default, which counts here as one that needs a display.
    if (platformVariable.trimmed().isEmpty())
        return true;
    // One choice that needs a display is enough: "offscreen;wayland-egl" gives true through its
    // second entry, while "minimal:opts" is cut to "minimal" and gives false.
    const QList<QByteArray> choices = platformVariable.split(';');
    for (const QByteArray &choice : choices) {
        const QByteArray name = choice.split(':').first().trimmed();
        if (name == "xcb" || name.startsWith("wayland"))
            return true;
    }
    return false;
#else
    Q_UNUSED(platformVariable)
    return false; // Windows and macOS always have their desktop
#endif
}

LaunchPlatformChoice chooseLaunchPlatform(bool peekAtLock)
{
    LaunchPlatformChoice choice;
    // Looked at before the displays, so a launch that only hands over does not wait for a display
    // server.
    if (peekAtLock && anotherLauncherRuns()) {
        choice.kind = LaunchPlatform::HandOverOnly;
        choice.platform = HandOverPlatformName;
        return choice;
    }
    const QByteArray platform = qgetenv(PlatformVariable);
    if (!platformNeedsDisplay(platform))
        return choice;
    DisplayChoice display = chooseDisplay(platform);
    // An empty name here leaves the user's platform in force.
    choice.platform = display.platform;
    choice.displayCheckConnection = std::move(display.heldConnection);
    if (display.problem.isEmpty())
        return choice;
    // A launcher may have come while the display was asked: the link goes there.
    if (peekAtLock && anotherLauncherRuns()) {
        // Overwrites the platform the display check chose; its connection stays in the choice and
        // is released later by PlatformForThisProcess.
        choice.kind = LaunchPlatform::HandOverOnly;
        choice.platform = HandOverPlatformName;
        return choice;
    }
    choice.kind = LaunchPlatform::NoDisplay;
    choice.displayProblem = display.problem;
    return choice;
}

PlatformForThisProcess::PlatformForThisProcess(LaunchPlatformChoice &&choice)
    : m_displayCheckConnection(std::move(choice.displayCheckConnection))
{
    // The connection is already held by now, so it lives until applicationConnected() even when
    // the environment is left alone.
    if (choice.platform.isEmpty())
        return;
    m_set = true;
    // Kept apart from the value, because qgetenv() gives an empty array both for an unset variable
    // and for one set to nothing.
    m_wasSet = qEnvironmentVariableIsSet(PlatformVariable);
    m_previous = qgetenv(PlatformVariable);
    qputenv(PlatformVariable, choice.platform);
}

void PlatformForThisProcess::applicationConnected()
{
    // Comes before the early return, since a connection may be held without any platform override.
    m_displayCheckConnection.reset();
    if (!m_set)
        return;
    if (m_wasSet)
        qputenv(PlatformVariable, m_previous);
    else
        qunsetenv(PlatformVariable);
    // A second call then leaves the environment untouched.
    m_set = false;
}

QString noDisplayMessage(const QString &problem)
{
    return QStringLiteral("[LAUNCH] no display to show the launcher on (%1): set DISPLAY (X11) "
                          "or WAYLAND_DISPLAY (Wayland) to a display that runs; exit code %2")
        .arg(problem)
        .arg(NoDisplayExitCode);
}

int refuseToStartWithoutDisplay(const QString &problem)
{
    const QString message = noDisplayMessage(problem);
    Log::registerMainThreadID(currentThreadIdForLog());
    Log::instance()->start();
    Log::criticalForUser(message);
    return NoDisplayExitCode;
}
