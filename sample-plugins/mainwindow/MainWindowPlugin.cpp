#include "MainWindowPlugin.h"

#include "CommandLineTopic.h"
#include "LauncherWindow.h"

#include <PluginInfo.h>
#include <olauncher/OEvent.h>

#include <QCoreApplication>
#include <QDebug>
#include <QVariantMap>

MainWindowPlugin::MainWindowPlugin(QObject *parent)
    : QObject(parent)
{}

MainWindowPlugin::~MainWindowPlugin() = default;

QObject *MainWindowPlugin::object()
{
    return this;
}

QUuid MainWindowPlugin::id()
{
    return QUuid(QStringLiteral("{243c31c1-2d9b-56cb-adac-def801894f8e}"));
}

void MainWindowPlugin::fillInfo(PluginInfo *info)
{
    info->name = QStringLiteral("Main window");
    info->version = QStringLiteral("1.0.0");
    info->vendor = QStringLiteral("Orvane");
    info->description = QStringLiteral("The launcher's window: library, downloads, received links");
}

bool MainWindowPlugin::setup(IPluginManager *, int *)
{
    return true;
}

void MainWindowPlugin::init() {}

void MainWindowPlugin::afterInit() {}

bool MainWindowPlugin::start()
{
    return true;
}

void MainWindowPlugin::shutdown()
{
    m_window.reset();
}

void MainWindowPlugin::prepareStartup(bool)
{
    buildWindow();
}

void MainWindowPlugin::onQuitRequested()
{
    QCoreApplication::exit(0);
}

void MainWindowPlugin::onHostReady()
{
    buildWindow();
    m_hostReady = true;
    m_window->bringToFront();
    qInfo() << "[WINDOW] shown:" << m_window->windowTitle();
}

void MainWindowPlugin::buildWindow()
{
    if (m_window)
        return;
    m_window = std::make_unique<LauncherWindow>();
    // The subscription ends with the window, so no call reaches a window
    // that shutdown has already destroyed.
    OEvent::instance()->subscribe(CommandLineTopic::received, m_window.get(),
                                  [this](const QVariant &message) { onCommandLine(message); });
}

void MainWindowPlugin::onCommandLine(const QVariant &message)
{
    const QString text = message.toMap().value(CommandLineTopic::displayText).toString();
    m_window->addCommandLine(text);
    qInfo() << "[WINDOW] listed:" << text;
    if (m_hostReady)
        m_window->bringToFront();
}
