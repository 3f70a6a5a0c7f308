#pragma once

#include <QMainWindow>

class CommandLinePanel;

// The launcher's top-level window: a menu, a side bar switching between
// pages, a download row and the panel of received command lines.
class LauncherWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int restartExitCode = 773;

    explicit LauncherWindow(QWidget *parent = nullptr);

    void addCommandLine(const QString &displayText);
    void bringToFront();

private:
    void buildMenu();
    QWidget *buildPages();

    CommandLinePanel *m_commandLines = nullptr;
};
