#include "CommandLinePlugin.h"

#include "CommandLineParser.h"
#include "CommandLineTopic.h"

#include <PluginIds.h>
#include <PluginInfo.h>
#include <olauncher/CommandLineOrigin.h>
#include <olauncher/CredentialMask.h>
#include <olauncher/OEvent.h>

#include <QDebug>
#include <QVariantMap>

#include <algorithm>

const QString CommandLinePlugin::launchedByEngineOption = QStringLiteral("--launched-by-engine");

namespace {

// Enough of a command line for a line in a window.
constexpr int MaxDisplayLength = 2048;
// Command lines that ended right after a secret option are forgotten once
// this many are remembered.
constexpr int MaxPendingSecretValues = 256;

QString displayTextOf(const QString &commandLine)
{
    if (commandLine.size() <= MaxDisplayLength)
        return maskCredentials(commandLine);
    return maskCredentials(commandLine.left(MaxDisplayLength)) + QStringLiteral("…");
}

} // namespace

CommandLinePlugin::CommandLinePlugin(QObject *parent)
    : QObject(parent)
{}

QObject *CommandLinePlugin::object()
{
    return this;
}

QUuid CommandLinePlugin::id()
{
    return QUuid(PluginIds::commandLine);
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
    // "--password" and its value arrive as two strings of one command line,
    // perhaps with those of other launches between them: the value is
    // hidden as a whole, and only where it follows in the same command line.
    const quint64 origin = CommandLineOrigin::current();
    const bool secretValue = m_secretValueNext.remove(origin);
    if (takesSecretValue(commandLine)) {
        if (m_secretValueNext.size() >= MaxPendingSecretValues)
            m_secretValueNext.erase(std::min_element(m_secretValueNext.begin(),
                                                     m_secretValueNext.end()));
        m_secretValueNext.insert(origin);
    }
    // The log masks whatever else the text holds.
    if (secretValue)
        qInfo() << "[CMD] received:" << QStringLiteral("***");
    else
        qInfo() << "[CMD] received:" << commandLine;
    // Masked once, here, for the windows that show it.
    const QString displayText = secretValue ? QStringLiteral("***") : displayTextOf(commandLine);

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
