#pragma once

#include <QMainWindow>

class ActivityPanel;
class IPluginManager;
class LibraryPage;
class QDockWidget;
class QMenu;

// The launcher's top-level window: the library, a menu, and the activity
// drawer the player opens to see links received and games started. It opens
// where the player left it, or fitted to the screen.
class LauncherWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int restartExitCode = 773;

    explicit LauncherWindow(QWidget *parent = nullptr);
    // Keeps its size and place in window.ini for the next start.
    ~LauncherWindow() override;

    LibraryPage *library() const;
    void addActivity(const QString &text);
    void bringToFront();
    // For the About dialog's list of loaded plugins.
    void setPluginManager(IPluginManager *manager);
    // Above the library while the list is not empty.
    void showKeptOffPlugins(const QVariantList &keptOff);

private:
    void buildMenu();
    void buildActivityDrawer();
    void buildReportsChoice(QMenu *menu);
    // At its kept size and place, else sized to fit the screen it opens on.
    void placeOnScreen();
    void showAbout();

    LibraryPage *m_library = nullptr;
    ActivityPanel *m_activity = nullptr;
    QDockWidget *m_drawer = nullptr;
    IPluginManager *m_manager = nullptr;
};
