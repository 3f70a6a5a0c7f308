#include "LauncherWindow.h"

#include "CommandLinePanel.h"
#include "DownloadRow.h"
#include "LibraryPage.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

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

QWidget *placeholderPage(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("PlaceholderPage"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

LauncherWindow::LauncherWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("LauncherWindow"));
    setWindowTitle(QStringLiteral("Orvane"));
    setWindowIcon(launcherIcon());
    setStyleSheet(windowStyleSheet());
    resize(1100, 680);

    buildMenu();

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("LauncherCentral"));
    auto *columns = new QHBoxLayout(central);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(buildPages(), 1);
    m_commandLines = new CommandLinePanel(central);
    columns->addWidget(m_commandLines);
    setCentralWidget(central);
}

void LauncherWindow::addCommandLine(const QString &displayText)
{
    m_commandLines->addCommandLine(displayText);
}

void LauncherWindow::bringToFront()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void LauncherWindow::buildMenu()
{
    auto *bar = menuBar();
    bar->setObjectName(QStringLiteral("LauncherMenuBar"));
    auto *menu = bar->addMenu(tr("&Launcher"));
    auto *restart = menu->addAction(tr("&Restart"));
    connect(restart, &QAction::triggered, this, [] { QCoreApplication::exit(restartExitCode); });
    auto *quit = menu->addAction(tr("&Quit"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, [] { QCoreApplication::exit(0); });
}

QWidget *LauncherWindow::buildPages()
{
    auto *area = new QWidget;
    auto *rows = new QVBoxLayout(area);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    auto *body = new QWidget(area);
    auto *columns = new QHBoxLayout(body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    auto *sideBar = new QListWidget(body);
    sideBar->setObjectName(QStringLiteral("SideBar"));
    sideBar->setFixedWidth(190);
    sideBar->addItems({tr("Home"), tr("My games"), tr("Cloud games"), tr("Settings")});

    auto *pages = new QStackedWidget(body);
    pages->addWidget(placeholderPage(tr("Welcome back")));
    pages->addWidget(new LibraryPage(pages));
    pages->addWidget(placeholderPage(tr("Cloud games are on their way")));
    pages->addWidget(placeholderPage(tr("Settings")));
    connect(sideBar, &QListWidget::currentRowChanged, pages, &QStackedWidget::setCurrentIndex);
    sideBar->setCurrentRow(1);

    columns->addWidget(sideBar);
    columns->addWidget(pages, 1);
    rows->addWidget(body, 1);
    rows->addWidget(new DownloadRow(area));
    return area;
}
