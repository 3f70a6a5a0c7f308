#include "LibraryPage.h"

#include <QDebug>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace {

struct PlaceholderGame
{
    const char *name;
    QColor colour;
};

const PlaceholderGame placeholderGames[] = {
    {"Star Harbor", QColor(0, 139, 239)},    {"Pixel Drift", QColor(231, 76, 60)},
    {"Moonlit Ranch", QColor(155, 89, 182)}, {"Circuit Racer", QColor(46, 204, 113)},
    {"Deep Tide", QColor(26, 188, 156)},     {"Skyward Tales", QColor(241, 196, 15)},
};

// A cover stand-in: the game's colour with its initial.
QIcon coverIcon(const QString &name, const QColor &colour)
{
    QPixmap cover(160, 200);
    cover.fill(colour);
    QPainter painter(&cover);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(72);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(cover.rect(), Qt::AlignCenter, name.left(1));
    return QIcon(cover);
}

} // namespace

LibraryPage::LibraryPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LibraryPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 12);

    auto *title = new QLabel(tr("My games"), this);
    title->setObjectName(QStringLiteral("PageTitle"));
    layout->addWidget(title);

    m_games = new QListWidget(this);
    m_games->setObjectName(QStringLiteral("GameList"));
    m_games->setViewMode(QListView::IconMode);
    m_games->setIconSize(QSize(120, 150));
    m_games->setGridSize(QSize(150, 200));
    m_games->setMovement(QListView::Static);
    m_games->setResizeMode(QListView::Adjust);
    m_games->setContextMenuPolicy(Qt::CustomContextMenu);
    for (const auto &game : placeholderGames) {
        const QString name = QString::fromUtf8(game.name);
        m_games->addItem(new QListWidgetItem(coverIcon(name, game.colour), name));
    }
    connect(m_games, &QListWidget::customContextMenuRequested, this, &LibraryPage::showGameMenu);
    layout->addWidget(m_games, 1);
}

void LibraryPage::showGameMenu(const QPoint &position)
{
    const QListWidgetItem *item = m_games->itemAt(position);
    if (!item)
        return;
    const QString name = item->text();

    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("MyGame"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(tr("Play")), &QAction::triggered, this,
            [name] { qInfo() << "[WINDOW] play:" << name; });
    menu->addAction(tr("Open details"))->setEnabled(false);
    menu->addAction(tr("Uninstall"))->setEnabled(false);
    menu->popup(m_games->viewport()->mapToGlobal(position));
}
