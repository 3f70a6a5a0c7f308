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

struct PluginCallName
{
    PluginCall call;
    QLatin1String name;
};

// In the order of a plugin's life.
constexpr std::array<PluginCallName, 16> pluginCallNames{{
    {PluginCall::Load, QLatin1String("load")},
    {PluginCall::FillInfo, QLatin1String("fillInfo")},
    {PluginCall::Setup, QLatin1String("setup")},
    {PluginCall::Init, QLatin1String("init")},
    {PluginCall::AfterInit, QLatin1String("afterInit")},
    {PluginCall::Start, QLatin1String("start")},
    {PluginCall::Shutdown, QLatin1String("shutdown")},
    {PluginCall::Unload, QLatin1String("unload")},
    {PluginCall::PrepareStartup, QLatin1String("prepareStartup")},
    {PluginCall::OnHostReady, QLatin1String("onHostReady")},
    {PluginCall::OnQuitRequested, QLatin1String("onQuitRequested")},
    {PluginCall::HandleCommandLine, QLatin1String("handleCommandLine")},
    {PluginCall::OptionText, QLatin1String("optionText")},
    {PluginCall::SendLauncherEvent, QLatin1String("sendLauncherEvent")},
    {PluginCall::SendReport, QLatin1String("sendReport")},
    {PluginCall::IsReportFinished, QLatin1String("isReportFinished")},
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
