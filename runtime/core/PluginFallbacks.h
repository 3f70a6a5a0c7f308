#pragma once

class ICommandLine;
class IMainWindow;

// Stand-ins for absent plugins: each logs the first call made on it (a
// warning, once per process) and otherwise does nothing.
IMainWindow *fallbackMainWindow();
ICommandLine *fallbackCommandLine();
