#pragma once

#include <QtGlobal>

class QVariant;

// The environment block exactly as the process received it.
char **startingEnvironment();

// GUI toolkit attributes that must be set before the application object exists.
// Shared OpenGL contexts only for a launch that may show windows: asking for
// them makes the toolkit load the whole OpenGL stack at start.
void prepareGuiToolkit(bool showsWindows);

// The GUI thread's id as the log takes it: written in decimal and read back as
// a signed 32-bit number; an id that does not fit becomes 0.
int threadIdForLog(unsigned long threadId);

// The calling thread's id, as the log takes it.
int currentThreadIdForLog();

// Sets QTWEBENGINE_REMOTE_DEBUGGING only for a positive port, so that an
// inherited value survives a switched-off or unreadable setting.
void applyRemoteDebuggingPort(const QVariant &port);
