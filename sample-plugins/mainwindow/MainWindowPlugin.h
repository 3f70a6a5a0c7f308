#pragma once

#include <IMainWindow.h>
#include <IPlugin.h>

#include <QObject>

#include <memory>

class LauncherWindow;

// The launcher's main window. prepareStartup builds it, onHostReady shows
// it; every command line the command-line plugin publishes is listed in it
// and, once the launcher runs, brings it to the front.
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

    std::unique_ptr<LauncherWindow> m_window;
    bool m_hostReady = false;
};
