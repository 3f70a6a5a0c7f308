#pragma once

#include <QByteArray>
#include <QString>

// Whether the displays a launch would show its windows on answer, asked
// before the application object: the toolkit aborts on a display that is
// named but has no server, and waits for ever on one that accepts and never
// answers. Each display named by DISPLAY or WAYLAND_DISPLAY that the
// platform (`platformVariable`, QT_QPA_PLATFORM; empty: Qt's default) may use
// is asked once, each within kDisplayAnswerWithinMs. Empty when one answers,
// or when the platform needs no display; otherwise why none does.
QString unreachableDisplay(const QByteArray &platformVariable);

// Long enough for any live server on a loaded machine, short enough that a
// launch on a stale display ends before the user gives up on it.
constexpr int kDisplayAnswerWithinMs = 5000;
