#pragma once

#include "LauncherSandbox.h"
#include "VirtualDisplay.h"

#include <QString>
#include <QStringList>

#include <cstdint>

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

// The launcher's window once the display shows it; 0 when it did not in time.
inline uint32_t waitForLauncherWindow(VirtualDisplay &display)
{
    uint32_t window = 0;
    LauncherSandbox::waitFor(
        [&] { return (window = display.viewableWindow(QStringLiteral("Orvane"))) != 0; });
    return window;
}
