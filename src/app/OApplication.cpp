/*
 * Brings the closing of the last window and Qt's quit events together in one handler, which
 * decides whether the launcher ends. A visible widget stops the request, then the main window
 * plugin gets it, and only without that plugin does the event loop end here.
 */
#include "OApplication.h"

#include "IMainWindow.h"
#include "PluginIds.h"
#include "PluginCallScope.h"

#include <QEvent>
#include <QWidget>

OApplication::OApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    connect(this, &QGuiApplication::lastWindowClosed, this, &OApplication::handleQuitRequest);
}

OApplication::~OApplication() = default;

void OApplication::setMainWindow(IMainWindow *window)
{
    // Null is allowed and brings back the direct quit.
    mainWindow = window;
}

bool OApplication::event(QEvent *e)
{
    // Kept from QApplication, whose own handling would end the loop without asking the main
    // window.
    if (e->type() == QEvent::Quit) {
        handleQuitRequest();
        e->accept();
        return true;
    }
    return QApplication::event(e);
}

void OApplication::handleQuitRequest()
{
    const QWidgetList widgets = QApplication::allWidgets();
    for (const QWidget *widget : widgets) {
        if (widget->isVisible())
            return;
    }

    // The main window may want to minimise to the tray or ask first.
    if (mainWindow) {
        const PluginCallScope call(PluginIds::mainWindow, PluginCall::OnQuitRequested);
        // Whether the launcher ends is now up to the plugin; nothing here quits after it.
        mainWindow->onQuitRequested();
        return;
    }

    const QWidgetList remaining = QApplication::allWidgets();
    for (QWidget *widget : remaining)
        widget->setVisible(false);
    QCoreApplication::quit();
}
