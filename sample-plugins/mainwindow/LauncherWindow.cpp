/*
 * Sets up the main window around the library page: an activity drawer on the right, a menu bar,
 * and a bar of kept-off plugins when there are some. The constructor creates the page first, as
 * the drawer's button and the menu both refer to it, then the drawer, whose toggle action the View
 * menu takes, and places the window once its content exists. Window geometry goes through
 * window.ini, read at construction and written at destruction; the reports choice travels through
 * OEvent topics.
 */
#include "LauncherWindow.h"

#include "olauncher/PrivateFile.h"

#include "AboutDialog.h"
#include "ActivityPanel.h"
#include "KeptOffNotice.h"
#include "LibraryPage.h"

#include <ReportsTopic.h>
#include <olauncher/OEvent.h>

#include <QCoreApplication>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Gives an empty sheet when the resource cannot be opened, which leaves the widgets in Qt's own
// style.
QString windowStyleSheet()
{
    QFile file(QStringLiteral(":/orvane/mainwindow/window.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QIcon launcherIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/orvane/mainwindow/icons/orvane-%1.png").arg(size),
                     QSize(size, size));
    return icon;
}

// The size the window opens at on a screen with room for it.
constexpr QSize preferredSize(1100, 680);
const QString geometryKey = QStringLiteral("window/geometry");

// Opens the file anew for each use. QSettings cannot be copied, so the return statement constructs
// the caller's object directly; its destructor writes what is pending.
QSettings windowSettings()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/orvane/window.ini");
    // As for the library's choices: nothing found there may make QSettings wait.
    PrivateFile::clearWay(path);
    PrivateFile::clearWay(path + QStringLiteral(".lock"));
    return QSettings(path, QSettings::IniFormat);
}

} // namespace

LauncherWindow::LauncherWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("LauncherWindow"));
    setWindowTitle(QStringLiteral("Orvane"));
    setWindowIcon(launcherIcon());
    setStyleSheet(windowStyleSheet());

    m_library = new LibraryPage(this);
    setCentralWidget(m_library);
    buildActivityDrawer();
    buildMenu();
    placeOnScreen();
    m_library->focusGames();
}

LauncherWindow::~LauncherWindow()
{
    QSettings settings = windowSettings();
    settings.setValue(geometryKey, saveGeometry());
}

void LauncherWindow::placeOnScreen()
{
    // Where the player left it; Qt moves it onto a screen when that one is
    // gone or smaller now.
    if (restoreGeometry(windowSettings().value(geometryKey).toByteArray()))
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        resize(preferredSize);
        return;
    }
    // The window frame and the desktop's panels take their share: nine
    // tenths of the free area at most.
    const QRect free = screen->availableGeometry();
    // With a free area of 1024 by 768, nine tenths are 922 by 691, so 1100 by 680 becomes 922 by
    // 680. The content's minimum may raise that again, and the last bound keeps the size within
    // the free area.
    const QSize size = preferredSize.boundedTo(free.size() * 0.9).expandedTo(minimumSizeHint());
    resize(size.boundedTo(free.size()));
    move(free.center() - rect().center());
}

LibraryPage *LauncherWindow::library() const
{
    return m_library;
}

void LauncherWindow::addActivity(const QString &text)
{
    m_activity->add(text);
}

void LauncherWindow::setPluginManager(IPluginManager *manager)
{
    m_manager = manager;
}

void LauncherWindow::showKeptOffPlugins(const QVariantList &keptOff)
{
    if (keptOff.isEmpty())
        return;
    auto *bar = new QDockWidget(tr("Plugins kept off"), this);
    bar->setObjectName(QStringLiteral("KeptOffBar"));
    bar->setFeatures(QDockWidget::DockWidgetClosable);
    bar->setAllowedAreas(Qt::TopDockWidgetArea);
    bar->setWidget(new KeptOffNotice(keptOff, bar));
    addDockWidget(Qt::TopDockWidgetArea, bar);
}

void LauncherWindow::bringToFront()
{
    // show() would leave a minimized window minimized; on a maximized one it keeps that state,
    // which showNormal() would drop.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void LauncherWindow::buildActivityDrawer()
{
    m_activity = new ActivityPanel(this);
    m_drawer = new QDockWidget(tr("Activity"), this);
    m_drawer->setObjectName(QStringLiteral("ActivityDrawer"));
    m_drawer->setFeatures(QDockWidget::DockWidgetClosable);
    m_drawer->setAllowedAreas(Qt::RightDockWidgetArea);
    m_drawer->setWidget(m_activity);
    // Readable in a narrow window too: the library gives way, not the drawer.
    m_activity->setMinimumWidth(240);
    addDockWidget(Qt::RightDockWidgetArea, m_drawer);
    m_drawer->hide();

    auto *toggle = new QPushButton(tr("Activity"), m_library);
    toggle->setObjectName(QStringLiteral("ActivityButton"));
    toggle->setAccessibleName(tr("Show activity"));
    toggle->setCheckable(true);
    toggle->setAutoDefault(false);
    // Button and drawer follow each other: a click shows the drawer, its visibilityChanged sets
    // the button, and setChecked() with the value it already has emits nothing, so the loop ends.
    connect(toggle, &QPushButton::toggled, m_drawer, &QDockWidget::setVisible);
    // The drawer, not the window: it also reports while the window is
    // being destroyed.
    QDockWidget *drawer = m_drawer;
    // isHidden() is asked instead of the signal's argument, which is also false when the drawer is
    // merely out of sight, as in a minimized window; the button stays down then.
    connect(drawer, &QDockWidget::visibilityChanged, toggle,
            [drawer, toggle](bool) { toggle->setChecked(!drawer->isHidden()); });
    m_library->addHeaderWidget(toggle);
}

void LauncherWindow::buildMenu()
{
    auto *bar = menuBar();
    bar->setObjectName(QStringLiteral("LauncherMenuBar"));
    auto *menu = bar->addMenu(tr("&Launcher"));
    connect(menu->addAction(tr("Look for &games again")), &QAction::triggered, m_library,
            &LibraryPage::reload);
    // exit() ends the event loop with the code given, which tells a restart from Quit's 0.
    auto *restart = menu->addAction(tr("&Restart"));
    connect(restart, &QAction::triggered, this, [] { QCoreApplication::exit(restartExitCode); });
    buildReportsChoice(menu);
    menu->addSeparator();
    auto *quit = menu->addAction(tr("&Quit"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, [] { QCoreApplication::exit(0); });

    auto *view = bar->addMenu(tr("&View"));
    QAction *activity = m_drawer->toggleViewAction();
    activity->setText(tr("&Activity"));
    view->addAction(activity);

    auto *help = bar->addMenu(tr("&Help"));
    auto *about = help->addAction(tr("&About Orvane"));
    about->setShortcut(QKeySequence::HelpContents);
    connect(about, &QAction::triggered, this, &LauncherWindow::showAbout);
}

void LauncherWindow::buildReportsChoice(QMenu *menu)
{
    // Off until the statistics plugin tells its choice: without it nothing
    // is sent and there is nothing to choose.
    auto *reports = menu->addAction(tr("Send usage &reports"));
    reports->setObjectName(QStringLiteral("SendReportsAction"));
    reports->setCheckable(true);
    reports->setEnabled(false);
    reports->setToolTip(tr("Send which games were played and for how long, to help "
                           "improve Orvane. Nothing else is sent."));
    menu->setToolTipsVisible(true);
    // Subscribed before the request below is published, so that an answer given during that
    // publish is not missed.
    OEvent::instance()->subscribe(ReportsTopic::sending, reports, [reports](const QVariant &on) {
        reports->setEnabled(true);
        reports->setChecked(on.toBool());
    });
    // triggered, not toggled: setChecked() above emits toggled but not triggered, so the state
    // told by the plugin is not sent back as if the player had chosen it.
    connect(reports, &QAction::triggered, this, [](bool on) {
        OEvent::instance()->publish(ReportsTopic::setSending, on);
    });
    OEvent::instance()->publish(ReportsTopic::request, QVariant());
}

void LauncherWindow::showAbout()
{
    // open() returns at once, so the dialog lives on the heap and deletes itself when closed. It
    // gets the manager set by then, which is null before setPluginManager().
    auto *about = new AboutDialog(m_manager, this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->open();
}
