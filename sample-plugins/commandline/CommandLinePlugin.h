#pragma once

#include <ICommandLine.h>
#include <IPlugin.h>

#include <QObject>
#include <QSet>

// Receives every command line of the launcher, the first launch's and those
// forwarded by later launches, logs it (the log masks secrets) and publishes
// it on the OEvent bus (CommandLineTopic) for the other plugins, with a
// display text masked for windows.
class CommandLinePlugin : public QObject, public IPlugin, public ICommandLine
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IPlugin_iid FILE "commandline.json")
    Q_INTERFACES(IPlugin ICommandLine)

public:
    // Option 1: an argument containing this text marks a launch by the
    // engine. Every other option number has no text.
    static const QString launchedByEngineOption;

    explicit CommandLinePlugin(QObject *parent = nullptr);

    QObject *object() override;
    QUuid id() override;
    void fillInfo(PluginInfo *info) override;
    bool setup(IPluginManager *manager, int *initOrder) override;
    void init() override;
    void afterInit() override;
    bool start() override;
    void shutdown() override;

    void handleCommandLine(const QString &commandLine) override;
    QString optionText(int option) override;

private:
    // Command lines (CommandLineOrigin) whose last string was an option
    // such as "--password": their next string is its value.
    QSet<quint64> m_secretValueNext;
};
