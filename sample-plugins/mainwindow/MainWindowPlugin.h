#pragma once

#include <IMainWindow.h>
#include <IPlugin.h>

#include <QObject>

#include <memory>

class LauncherWindow;

// The launcher's main window. prepareStartup builds it, onHostReady shows
// it. Command lines the command-line plugin publishes are acted on: game
// links start their game, the library link and the rest are noted in the
// activity drawer, and once the launcher runs a batch of them brings the
// window to the front once.
class MainWindowPlugin : public QObject, public IPlugin, public IMainWindow
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IPlugin_iid FILE "mainwindow.json")
    Q_INTERFACES(IPlugin IMainWindow)

public:
    explicit MainWindowPlugin(QObject *parent = nullptr);
    ~MainWindowPlugin() override;

    QObject *object() override;
    QUuid id() override;
    void fillInfo(PluginInfo *info) override;
    bool setup(IPluginManager *manager, int *initOrder) override;
    void init() override;
    void afterInit() override;
    bool start() override;
    void shutdown() override;

    void prepareStartup(bool firstRun) override;
    void onQuitRequested() override;
    void onHostReady() override;

private:
    void buildWindow();
    void onCommandLine(const QVariant &message);
    void raiseSoon();

    std::unique_ptr<LauncherWindow> m_window;
    IPluginManager *m_manager = nullptr;
    bool m_hostReady = false;
    bool m_raisePending = false;
};
