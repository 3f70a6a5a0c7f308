#pragma once

#include <QLatin1String>

#include <array>

// Every call the launcher makes into a plugin, by the name safe start's
// note, the crash record, the log and the plugin guide give it.
enum class PluginCall {
    Load, // opening the library and making its root object
    FillInfo,
    Setup,
    Init,
    AfterInit,
    Start,
    Shutdown,
    Unload, // freeing the plugin object (its destructor)
    PrepareStartup,
    OnHostReady,
    OnQuitRequested,
    HandleCommandLine,
    OptionText,
    SendLauncherEvent,
    SendReport,
    IsReportFinished,
};

// QLatin1String's constructor from a pointer measures it with strlen,
// which not every compiler evaluates at compile time.
template <int N>
constexpr QLatin1String callName(const char (&text)[N])
{
    return QLatin1String(text, N - 1);
}

struct PluginCallName
{
    PluginCall call;
    QLatin1String name;
};

// In the order of a plugin's life.
constexpr std::array<PluginCallName, 16> pluginCallNames{{
    {PluginCall::Load, callName("load")},
    {PluginCall::FillInfo, callName("fillInfo")},
    {PluginCall::Setup, callName("setup")},
    {PluginCall::Init, callName("init")},
    {PluginCall::AfterInit, callName("afterInit")},
    {PluginCall::Start, callName("start")},
    {PluginCall::Shutdown, callName("shutdown")},
    {PluginCall::Unload, callName("unload")},
    {PluginCall::PrepareStartup, callName("prepareStartup")},
    {PluginCall::OnHostReady, callName("onHostReady")},
    {PluginCall::OnQuitRequested, callName("onQuitRequested")},
    {PluginCall::HandleCommandLine, callName("handleCommandLine")},
    {PluginCall::OptionText, callName("optionText")},
    {PluginCall::SendLauncherEvent, callName("sendLauncherEvent")},
    {PluginCall::SendReport, callName("sendReport")},
    {PluginCall::IsReportFinished, callName("isReportFinished")},
}};

constexpr QLatin1String nameOf(PluginCall call)
{
    return pluginCallNames[size_t(call)].name;
}

namespace PluginCallsDetail {
constexpr bool inEnumOrder()
{
    for (size_t i = 0; i < pluginCallNames.size(); ++i) {
        if (size_t(pluginCallNames[i].call) != i)
            return false;
    }
    return true;
}
} // namespace PluginCallsDetail
static_assert(PluginCallsDetail::inEnumOrder(), "nameOf() indexes the table by the enum");
