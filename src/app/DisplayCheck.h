#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Where a first launch shows its windows, decided before the application
// object: the toolkit aborts on a display that is named but has no server,
// and waits for ever on one that accepts and never answers.
struct DisplayChoice
{
    // The platform to run on, for this process alone; empty: the one
    // QT_QPA_PLATFORM names, or Qt's default when it names none.
    QByteArray platform;
    // Empty when a display answers, or when the platform needs none;
    // otherwise why none does.
    QString problem;
    // The check's connection to the X server that answered, to be let go
    // once the toolkit has its own: an X server whose last client leaves
    // resets, and the toolkit's connection would wait for that.
    std::shared_ptr<void> heldConnection;
};

// Each display named by DISPLAY or WAYLAND_DISPLAY that the platform
// (`platformVariable`, QT_QPA_PLATFORM) may use is asked once, each within
// kDisplayAnswerWithinMs. A platform the user names is kept. With none
// named, Wayland is chosen when its compositor answers and Qt's Wayland
// platform plugin is installed, else X11 (Qt's default) when the X server
// answers.
DisplayChoice chooseDisplay(const QByteArray &platformVariable);

// Long enough for any live server on a loaded machine, short enough that a
// launch on a stale display ends before the user gives up on it.
constexpr int kDisplayAnswerWithinMs = 5000;
