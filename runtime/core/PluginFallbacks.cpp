/*
 * Provides the objects that stand behind a caller when no main window or command-line plugin is
 * there, so that a call through either interface still has a valid target. Both are function-local
 * statics: made at the first request, shared by every caller and never to be deleted by one.
 */
#include "PluginFallbacks.h"

#include "ICommandLine.h"
#include "IMainWindow.h"

#include <QtDebug>

#include <atomic>

namespace {

class FallbackMainWindow final : public IMainWindow
{
public:
    void prepareStartup(bool) override { warnOnce(); }
    void onQuitRequested() override { warnOnce(); }
    void onHostReady() override { warnOnce(); }

private:
    void warnOnce()
    {
        // exchange returns the earlier value, so of several threads calling at once just one sees
        // false and logs.
        if (!m_called.exchange(true))
            qWarning() << "[PLUGIN] no main window plugin; its calls are ignored";
    }

    std::atomic<bool> m_called{false};
};

class FallbackCommandLine final : public ICommandLine
{
public:
    void handleCommandLine(const QString &) override { warnOnce(); }
    QString optionText(int) override
    {
        warnOnce();
        return QString();
    }

private:
    void warnOnce()
    {
        if (!m_called.exchange(true))
            qWarning() << "[PLUGIN] no command-line plugin; command lines are ignored";
    }

    std::atomic<bool> m_called{false};
};

} // namespace

IMainWindow *fallbackMainWindow()
{
    static FallbackMainWindow window;
    return &window;
}

ICommandLine *fallbackCommandLine()
{
    static FallbackCommandLine commandLine;
    return &commandLine;
}
