#pragma once

#include <QObject>

// Offered by the main-window plugin. The host calls prepareStartup(true)
// before the plugins are initialised, onHostReady() once command lines are
// served, and onQuitRequested() when a quit request reaches it with no
// visible widget. The slot order is ABI and must not change.
class IMainWindow
{
public:
    virtual void prepareStartup(bool firstRun) = 0;
    virtual void onQuitRequested() = 0;
    virtual void onHostReady() = 0;

protected:
    ~IMainWindow() = default;
};

#define IMainWindow_iid "OVL.IMainWindow/1.0"
Q_DECLARE_INTERFACE(IMainWindow, IMainWindow_iid)
