#pragma once

#include "LauncherSandbox.h"
#include "VirtualDisplay.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// Points the launchers the sandbox starts at the display.
inline void runOnDisplay(LauncherSandbox &sandbox, const VirtualDisplay &display)
{
    sandbox.setEnvironmentVariable(QStringLiteral("DISPLAY"), display.name());
    sandbox.setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
}

// A display of its own and a fresh sandbox whose launchers run on it. Empty
// when both are ready, else what went wrong.
inline QString startSandboxOnDisplay(std::unique_ptr<VirtualDisplay> &display,
                                     std::unique_ptr<LauncherSandbox> &sandbox,
                                     const QSize &screen = QSize(1280, 800))
{
    display = std::make_unique<VirtualDisplay>(screen);
    if (!display->start())
        return QStringLiteral("the virtual display did not start");
    sandbox = std::make_unique<LauncherSandbox>();
    if (!sandbox->isValid())
        return sandbox->errorText();
    runOnDisplay(*sandbox, *display);
    return QString();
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
