#pragma once

#include "LauncherSandbox.h"

#include <QString>
#include <QStringList>

// Readies a sandbox to run the launcher with the window and command-line
// sample plugins in a Wayland session without X, as a desktop that runs
// no XWayland starts it: WAYLAND_DISPLAY names the compositor's socket in
// the sandbox's runtime folder, no DISPLAY, no platform named.
inline bool prepareWaylandSession(LauncherSandbox &sandbox, const QString &socketName)
{
    for (const char *plugin : {"libmainwindow.so", "libcommandline.so"}) {
        if (!sandbox.addSamplePlugin(QString::fromLatin1(plugin)))
            return false;
    }
    sandbox.unsetEnvironmentVariable(QStringLiteral("DISPLAY"));
    sandbox.unsetEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"));
    sandbox.setEnvironmentVariable(QStringLiteral("WAYLAND_DISPLAY"), socketName);
    return true;
}
