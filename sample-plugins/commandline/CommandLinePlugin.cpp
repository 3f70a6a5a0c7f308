#include "CommandLinePlugin.h"

#include "CommandLineParser.h"
#include "CommandLineTopic.h"

#include <PluginInfo.h>
#include <olauncher/CredentialMask.h>
#include <olauncher/OEvent.h>

#include <QDebug>
#include <QVariantMap>

const QString CommandLinePlugin::launchedByEngineOption = QStringLiteral("--launched-by-engine");

CommandLinePlugin::CommandLinePlugin(QObject *parent)
    : QObject(parent)
{}

QObject *CommandLinePlugin::object()
{
    return this;
}

QUuid CommandLinePlugin::id()
{
    return QUuid(QStringLiteral("{e2efeb94-0957-4b81-ba2c-654253fd6434}"));
}

void CommandLinePlugin::fillInfo(PluginInfo *info)
{
    info->name = QStringLiteral("Command line");
    info->version = QStringLiteral("1.0.0");
    info->vendor = QStringLiteral("Orvane");
    info->description = QStringLiteral("Handles orvane:// links and other command lines");
}

bool CommandLinePlugin::setup(IPluginManager *, int *)
{
    return true;
}

void CommandLinePlugin::init() {}

void CommandLinePlugin::afterInit() {}

bool CommandLinePlugin::start()
{
    return true;
}

void CommandLinePlugin::shutdown() {}

void CommandLinePlugin::handleCommandLine(const QString &commandLine)
{
    // "--password" and its value arrive as two command lines: the value is
    // masked as a whole.
    const QString displayText =
        m_secretValueFollows ? QStringLiteral("***") : maskCredentials(commandLine);
    m_secretValueFollows = takesSecretValue(commandLine);
    qInfo() << "[CMD] received:" << displayText;

    const ParsedCommandLine parsed = parseCommandLine(commandLine);
    QVariantMap message{
        {CommandLineTopic::text, commandLine},
        {CommandLineTopic::displayText, displayText},
        {CommandLineTopic::kind, kindName(parsed.kind)},
    };
    if (parsed.kind == ParsedCommandLine::Kind::Link) {
        message.insert(CommandLineTopic::action, parsed.action);
        message.insert(CommandLineTopic::target, parsed.target);
        message.insert(CommandLineTopic::query, parsed.query);
    }
    OEvent::instance()->publish(CommandLineTopic::received, message);
}

QString CommandLinePlugin::optionText(int option)
{
    return option == 1 ? launchedByEngineOption : QString();
}
