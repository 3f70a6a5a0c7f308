#pragma once

#include <QObject>
#include <QString>

// Offered by the command-line plugin: it receives every command string the
// launcher gets, its own and those forwarded by later launches.
// The slot order is ABI and must not change.
class ICommandLine
{
public:
    virtual void handleCommandLine(const QString &commandLine) = 0;
    // Option 1 is the text that marks a launch by the engine.
    virtual QString optionText(int option) = 0;

protected:
    ~ICommandLine() = default;
};

#define ICommandLine_iid "OVL.ICommandLine/1.0"
Q_DECLARE_INTERFACE(ICommandLine, ICommandLine_iid)
