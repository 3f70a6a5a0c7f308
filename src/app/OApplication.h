#pragma once

#include <QApplication>

class IMainWindow;

// The launcher's application object. Besides being the Qt application it
// decides what a request to quit means: ignored while anything is on screen,
// handed to the main window plugin when there is one, otherwise honoured.
class OApplication : public QApplication
{
public:
    OApplication(int &argc, char **argv);
    ~OApplication() override;

    void setMainWindow(IMainWindow *window);
    void handleQuitRequest();

protected:
    bool event(QEvent *e) override;

private:
    IMainWindow *mainWindow = nullptr; // not owned: it belongs to its plugin
};
