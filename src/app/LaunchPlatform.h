#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Which GUI platform a launch runs on, decided before the application object.
enum class LaunchPlatform {
    // The user's: QT_QPA_PLATFORM when set, else Qt's default.
    Desktop,
    // Another launcher holds the instance lock: this launch will only hand
    // its command line over, so it needs neither a display nor OpenGL.
    HandOverOnly,
    // A first launch with no display to show the launcher on: none named,
    // or none of those named answers.
    NoDisplay,
};

// The exit code of a first launch without a display.
constexpr int NoDisplayExitCode = 3;

struct LaunchPlatformChoice
{
    LaunchPlatform kind = LaunchPlatform::Desktop;
    // The Qt platform this process runs on when it is not the user's
    // (see PlatformForThisProcess); empty: the user's.
    QByteArray platform;
    // Why there is no display, for NoDisplay.
    QString displayProblem;
    // See DisplayChoice::heldConnection; PlatformForThisProcess lets it go.
    std::shared_ptr<void> displayCheckConnection;
};

// Asked before the application object: a look at the instance lock (when
// `peekAtLock`) and at the displays (see chooseDisplay). The lock step
// still decides who runs; a launch that looked wrongly starts a launcher
// afresh there.
LaunchPlatformChoice chooseLaunchPlatform(bool peekAtLock);

// Whether a QT_QPA_PLATFORM value (empty: Qt's default) asks for a platform
// that shows windows on a display server: xcb or wayland, also in a
// "name:options" or "first;fallback" list.
bool platformNeedsDisplay(const QByteArray &platformVariable);

// What this process's platform needs until the application object has
// its own display connection: the platform chosen for this process alone,
// set in the environment so that nothing this process starts inherits it
// once put back (an empty name leaves the environment alone), and the
// display check's connection, which keeps the display server from resetting
// before the toolkit connects.
class PlatformForThisProcess
{
public:
    explicit PlatformForThisProcess(LaunchPlatformChoice &&choice);
    // Right after the application object: the environment put back as it
    // was, the check's connection closed.
    void applicationConnected();

private:
    bool m_set = false;
    bool m_wasSet = false;
    QByteArray m_previous;
    std::shared_ptr<void> m_displayCheckConnection;
};

// The one line a first launch without a display says, on stderr and in the log.
QString noDisplayMessage(const QString &problem);

// Logs noDisplayMessage() in the launcher's log, and writes it on stderr
// unless the log already echoes there; the exit code.
int refuseToStartWithoutDisplay(const QString &problem);
