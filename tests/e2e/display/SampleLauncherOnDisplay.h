#pragma once

#include "LauncherSandbox.h"
#include "VirtualDisplay.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// Points the launchers the sandbox starts at the display.
inline void runOnDisplay(LauncherSandbox &sandbox, const VirtualDisplay &display)
{
    sandbox.setEnvironmentVariable(QStringLiteral("DISPLAY"), display.name());
    sandbox.setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
}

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
    runOnDisplay(sandbox, display);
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
