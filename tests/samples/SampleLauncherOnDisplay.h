#pragma once

#include "LauncherSandbox.h"
#include "VirtualDisplay.h"

#include <QString>
#include <QStringList>

// Readies a sandbox to run the launcher with all three sample plugins on a
// virtual display, as a user would see it.
inline bool prepareSampleLauncherOnDisplay(LauncherSandbox &sandbox, const VirtualDisplay &display)
{
    const QStringList plugins{QStringLiteral("libmainwindow.so"),
                              QStringLiteral("libcommandline.so"),
                              QStringLiteral("libstatistics.so")};
    for (const QString &plugin : plugins) {
        if (!sandbox.addSamplePlugin(plugin))
            return false;
    }
    sandbox.setEnvironmentVariable(QStringLiteral("DISPLAY"), display.name());
    sandbox.setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return true;
}
