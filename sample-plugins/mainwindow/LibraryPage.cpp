/*
 * Shows the games as tiles and lets the player search, sort, start, add, edit and remove them.
 * Games come from two lists, m_found from the scanner and m_addedByHand from the store; a tile
 * carries an id and its game is looked up again. A kept change to either list ends in
 * rebuildTiles(), which sorts, fills the tiles and passes on to applySearch(), which hides tiles
 * and picks the page shown. Changes to the player's own list are made first, then saved. Sessions
 * and play times report by signals, which refresh tiles, buttons and details.
 */
#include "LibraryPage.h"

#include "AddGameDialog.h"
#include "CoverIcon.h"
#include "GameCategories.h"
#include "GameDetails.h"
#include "GameSessions.h"
#include "LibraryScanner.h"
#include "LibraryStore.h"
#include "PlayTimes.h"

#include <GameSessionTopic.h>
#include <olauncher/OEvent.h>
#include "olauncher/PrivateFile.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QDirIterator>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Tiles store the id, not a pointer to the Game: a reload or scan replaces the lists the games
// live in, and a kept pointer would dangle.
constexpr int idRole = Qt::UserRole;
constexpr int noticeMs = 6000;
// Installers write several files; one scan after they are done.
constexpr int rescanDelayMs = 300;
// Tiles: a cover 5:4 high, under it room for a name on two lines and the
// line of play; as many across a large window, no narrower or wider than these.
constexpr int minTileWidth = 150;
constexpr int maxTileWidth = 240;
constexpr int tilesAcrossLargeWindow = 8;
constexpr int tileMargin = 30;
constexpr int tileTextHeight = 65;
constexpr int tilesInLog = 20;
// A game that quits with an error sooner than this after its start did not
// really start, as far as the player can tell.
constexpr qint64 soonAfterStartMs = 15000;

// In window.ini, by the order of the sort choices.
const QString sortKey = QStringLiteral("library/sortBy");
// Matched to the sort box by index, so these names and the addItem() calls in buildFilterRow()
// must keep the same order.
const QStringList sortNames{QStringLiteral("name"), QStringLiteral("last-played"),
                            QStringLiteral("most-played")};

std::unique_ptr<QSettings> windowSettings()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/orvane/window.ini");
    // QSettings would wait for ever on a FIFO there, write through a link,
    // and wait for ever for a lock file it cannot remove.
    PrivateFile::clearWay(path);
    PrivateFile::clearWay(path + QStringLiteral(".lock"));
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

QPushButton *headerButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    // A screen reader gets the label without the shortcut mark and the ellipsis: "&Add game…" is
    // named "Add game".
    button->setAccessibleName(QString(text).remove(QLatin1Char('&')).remove(QChar(0x2026)));
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Builds the widgets from top to bottom, then connects them, then loads the library. The order
// matters: the filter row is made before the game list exists, so nothing in it may run a tile
// handler yet, and reload() comes last because it fills the list, the kind box and the details at
// once.
LibraryPage::LibraryPage(QWidget *parent)
    : QWidget(parent)
    , m_sessions(new GameSessions(this))
    , m_playTimes(new PlayTimes(this))
    , m_scanner(new LibraryScanner(this))
    , m_logTilesSoon(new QTimer(this))
{
    setObjectName(QStringLiteral("LibraryPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 12);

    m_header = new QWidget(this);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(tr("Library"), m_header);
    title->setObjectName(QStringLiteral("PageTitle"));
    header->addWidget(title);
    m_scanProgress = new QProgressBar(m_header);
    m_scanProgress->setObjectName(QStringLiteral("ScanProgress"));
    m_scanProgress->setAccessibleName(tr("Looking for games"));
    m_scanProgress->setFormat(tr("Looking for games… %v of %m"));
    m_scanProgress->setFixedWidth(220);
    m_scanProgress->hide();
    header->addWidget(m_scanProgress);
    header->addStretch(1);
    m_play = headerButton(tr("&Play"), QStringLiteral("PlayButton"), m_header);
    m_add = headerButton(tr("&Add game…"), QStringLiteral("AddGameButton"), m_header);
    m_edit = headerButton(tr("&Edit…"), QStringLiteral("EditGameButton"), m_header);
    m_edit->setToolTip(tr("Changes a game you added: its name, program, arguments or cover"));
    m_remove = headerButton(tr("&Remove"), QStringLiteral("RemoveButton"), m_header);
    m_remove->setToolTip(tr("Removes a game you added from the library; its files stay"));
    for (QPushButton *button : {m_play, m_add, m_edit, m_remove})
        header->addWidget(button);
    m_lastInHeader = m_remove;
    layout->addWidget(m_header);
    layout->addWidget(buildFilterRow());

    m_noticeRow = new QWidget(this);
    auto *noticeRow = new QHBoxLayout(m_noticeRow);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    m_notice = new QLabel(m_noticeRow);
    m_notice->setObjectName(QStringLiteral("Notice"));
    m_notice->setAccessibleName(tr("Notice"));
    m_notice->setWordWrap(true);
    noticeRow->addWidget(m_notice, 1);
    m_undo = headerButton(tr("&Undo"), QStringLiteral("UndoButton"), m_noticeRow);
    noticeRow->addWidget(m_undo);
    m_noticeRow->hide();
    layout->addWidget(m_noticeRow);
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(noticeMs);
    connect(m_noticeTimer, &QTimer::timeout, m_noticeRow, &QWidget::hide);
    connect(m_undo, &QPushButton::clicked, this, &LibraryPage::undoRemove);

    m_stack = new QStackedWidget(this);
    m_games = new QListWidget(m_stack);
    m_games->setObjectName(QStringLiteral("GameList"));
    m_games->setAccessibleName(tr("Games"));
    m_games->setViewMode(QListView::IconMode);
    // Starting sizes, 120 by 150 for the cover and 150 by 215 for the cell; fitTiles() replaces
    // them when the viewport is resized to its real width.
    m_games->setIconSize(QSize(minTileWidth - tileMargin, (minTileWidth - tileMargin) * 5 / 4));
    m_games->setGridSize(QSize(minTileWidth, (minTileWidth - tileMargin) * 5 / 4 + tileTextHeight));
    m_games->viewport()->installEventFilter(this);
    m_games->setMovement(QListView::Static);
    m_games->setResizeMode(QListView::Adjust);
    m_games->setWordWrap(true);
    // Not uniform: a long name then wraps to two lines on every tile,
    // whatever the first tile happens to hold.
    m_games->setContextMenuPolicy(Qt::CustomContextMenu);
    m_stack->addWidget(m_games);
    m_empty =
        new QLabel(tr("<p><b>No games yet.</b></p>"
                      "<p>Games installed on this computer appear here by themselves.<br>"
                      "To add one by hand, choose <b>Add game…</b> and pick its program.</p>"),
                   m_stack);
    m_empty->setObjectName(QStringLiteral("EmptyLibrary"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(buildNoMatch());
    auto *gamesAndDetails = new QHBoxLayout;
    gamesAndDetails->addWidget(m_stack, 1);
    m_details = new GameDetails(this);
    connect(m_details, &GameDetails::kindChosen, this, &LibraryPage::giveKind);
    gamesAndDetails->addWidget(m_details, 0, Qt::AlignTop);
    layout->addLayout(gamesAndDetails, 1);
    // The search and its choices, the games, then the buttons that act on them.
    setTabOrder(m_search, m_category);
    setTabOrder(m_category, m_sort);
    setTabOrder(m_sort, m_games);
    setTabOrder(m_games, m_play);
    setTabOrder(m_play, m_add);
    setTabOrder(m_add, m_edit);
    setTabOrder(m_edit, m_remove);

    connect(m_games, &QListWidget::activated, this, &LibraryPage::playCurrent);
    connect(m_games, &QListWidget::currentItemChanged, this, &LibraryPage::updateButtons);
    connect(m_games, &QListWidget::customContextMenuRequested, this, &LibraryPage::showGameMenu);
    connect(m_play, &QPushButton::clicked, this, &LibraryPage::playCurrent);
    connect(m_add, &QPushButton::clicked, this, &LibraryPage::addGame);
    connect(m_edit, &QPushButton::clicked, this, &LibraryPage::editCurrent);
    connect(m_remove, &QPushButton::clicked, this, &LibraryPage::removeCurrent);

    // Visible while done is below total, so the last report, with both equal, hides the bar, and
    // so does a scan with nothing to go through (0 of 0).
    connect(m_scanner, &LibraryScanner::progress, this, [this](int done, int total) {
        m_scanProgress->setRange(0, total);
        m_scanProgress->setValue(done);
        m_scanProgress->setVisible(done < total);
    });
    connect(m_scanner, &LibraryScanner::finished, this, &LibraryPage::scanFinished);
    // In name order, new play times change the text of tiles but not their place, so the tiles are
    // kept; in the other two orders they may move, and the tiles are built again.
    connect(m_playTimes, &PlayTimes::changed, this, [this] {
        if (m_sort->currentData().toInt() == int(SortOrder::Name)) {
            for (int row = 0; row < m_games->count(); ++row)
                updateTile(m_games->item(row)->data(idRole).toString());
        } else {
            rebuildTiles();
        }
    });
    connect(m_sessions, &GameSessions::started, this, [this](const QString &gameId) {
        // It moves to the front of the games last played.
        if (m_sort->currentData().toInt() == int(SortOrder::LastPlayed))
            rebuildTiles();
        else
            updateTile(gameId);
    });
    connect(m_sessions, &GameSessions::ended, this, &LibraryPage::updateTile);
    // updateTile() returns before its own updateButtons() when the game has no tile any more, so
    // the buttons are refreshed separately.
    connect(m_sessions, &GameSessions::ended, this, &LibraryPage::updateButtons);
    connect(m_playTimes, &PlayTimes::changed, this, &LibraryPage::updateButtons);
    connect(m_sessions, &GameSessions::failed, this,
            [this](const QString &gameId, const QString &message, const QString &detail) {
                showFailure(tr("The game did not start"), message, detail);
                updateTile(gameId);
            });

    // Every session of a game started here is published when it ends.
    OEvent::instance()->subscribe(GameSessionTopic::finished, this, [this](const QVariant &session) {
        noticeEndedGame(session.toMap());
    });

    // Games installed or removed show up without "Look for games again".
    m_watcher = new QFileSystemWatcher(this);
    m_rescanSoon = new QTimer(this);
    m_rescanSoon->setSingleShot(true);
    m_rescanSoon->setInterval(rescanDelayMs);
    // A change restarts the running timer, so changes at 0, 100 and 250 ms lead to one scan at 550
    // ms.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_rescanSoon,
            qOverload<>(&QTimer::start));
    connect(m_rescanSoon, &QTimer::timeout, this, &LibraryPage::reload);

    // Without an interval the timer fires when control is back in the event loop, so the many
    // start() calls of one rebuild give one log line.
    m_logTilesSoon->setSingleShot(true);
    connect(m_logTilesSoon, &QTimer::timeout, this, &LibraryPage::logTiles);

    reload();
}

QWidget *LibraryPage::buildNoMatch()
{
    m_noMatch = new QWidget(m_stack);
    m_noMatch->setObjectName(QStringLiteral("NoMatch"));
    auto *layout = new QVBoxLayout(m_noMatch);
    layout->addStretch(1);
    m_noMatchText = new QLabel(m_noMatch);
    m_noMatchText->setObjectName(QStringLiteral("NoMatchText"));
    m_noMatchText->setAlignment(Qt::AlignCenter);
    m_noMatchText->setWordWrap(true);
    // The text quotes what the player typed; as rich text, a search with tags in it would be read
    // as markup and not shown as typed.
    m_noMatchText->setTextFormat(Qt::PlainText);
    layout->addWidget(m_noMatchText);
    auto *clear = new QPushButton(tr("&Clear search"), m_noMatch);
    clear->setObjectName(QStringLiteral("ClearSearchButton"));
    clear->setAutoDefault(false);
    connect(clear, &QPushButton::clicked, this, &LibraryPage::clearSearch);
    layout->addWidget(clear, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return m_noMatch;
}

void LibraryPage::clearSearch()
{
    // Asked first, because clearing runs applySearch(), which may swap the page and move the
    // focus. After the button on the no-match page the focus goes to the games, as that page is no
    // longer shown; after Esc in the search field it stays there.
    const bool searchHadFocus = m_search->hasFocus();
    m_search->clear();
    m_category->setCurrentIndex(0);
    if (!searchHadFocus)
        m_games->setFocus();
}

// Creates m_search, m_category and m_sort, which the rest of the class reads. It runs before the
// constructor has made m_games, so none of the three may change its value here once its handler is
// connected.
QWidget *LibraryPage::buildFilterRow()
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("FilterRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    m_search = new QLineEdit(row);
    m_search->setObjectName(QStringLiteral("SearchField"));
    m_search->setAccessibleName(tr("Search games"));
    m_search->setPlaceholderText(tr("Search (Ctrl+F)"));
    // Not Qt's own clear button: it fades in with an animation that is never
    // freed when the launcher quits during the fade. A plain action shows at once.
    QAction *clear = m_search->addAction(style()->standardIcon(QStyle::SP_LineEditClearButton),
                                         QLineEdit::TrailingPosition);
    clear->setToolTip(tr("Clear the search"));
    clear->setVisible(false);
    connect(clear, &QAction::triggered, m_search, &QLineEdit::clear);
    connect(m_search, &QLineEdit::textChanged, clear,
            [clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    m_search->setMaximumWidth(320);
    layout->addWidget(m_search, 1);
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, m_search, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
    connect(m_search, &QLineEdit::textChanged, this, &LibraryPage::applySearch);
    // Esc anywhere in the library undoes the search; with none, it does
    // nothing, so a dialog's or a menu's Esc is never taken.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr,
                                 Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (!m_search->text().isEmpty() || m_category->currentIndex() > 0)
            clearSearch();
    });

    // Shown only when some game names its kind.
    m_categoryChoice = new QWidget(row);
    auto *categoryLayout = new QHBoxLayout(m_categoryChoice);
    categoryLayout->setContentsMargins(8, 0, 0, 0);
    auto *categoryLabel = new QLabel(tr("&Show:"), m_categoryChoice);
    m_category = new QComboBox(m_categoryChoice);
    m_category->setObjectName(QStringLiteral("CategoryChoice"));
    m_category->setAccessibleName(tr("Show games of the kind"));
    m_category->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    categoryLabel->setBuddy(m_category);
    categoryLayout->addWidget(categoryLabel);
    categoryLayout->addWidget(m_category);
    m_categoryChoice->hide();
    layout->addWidget(m_categoryChoice);
    connect(m_category, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &LibraryPage::applySearch);

    auto *sortLabel = new QLabel(tr("S&ort by:"), row);
    m_sort = new QComboBox(row);
    m_sort->setObjectName(QStringLiteral("SortChoice"));
    m_sort->setAccessibleName(tr("Sort games by"));
    m_sort->addItem(tr("Name"), int(SortOrder::Name));
    m_sort->addItem(tr("Last played"), int(SortOrder::LastPlayed));
    m_sort->addItem(tr("Most played"), int(SortOrder::MostPlayed));
    sortLabel->setBuddy(m_sort);
    // The order chosen last time, kept with the window's other choices.
    const QString kept = windowSettings()->value(sortKey).toString();
    // A missing or unknown name gives index -1, which becomes 0, the order by name. This comes
    // before the connection below, whose handler would rebuild tiles in a list that does not exist
    // yet.
    m_sort->setCurrentIndex(std::max(0, int(sortNames.indexOf(kept))));
    layout->addSpacing(8);
    layout->addWidget(sortLabel);
    layout->addWidget(m_sort);
    layout->addStretch(1);
    connect(m_sort, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        windowSettings()->setValue(sortKey, sortNames.value(m_sort->currentIndex()));
        rebuildTiles();
    });
    return row;
}

bool LibraryPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_games->viewport() && event->type() == QEvent::Resize)
        fitTiles();
    return QWidget::eventFilter(watched, event);
}

// Fills the width with whole columns. With a viewport 1000 wide, no scroll bar shown and a bar
// extent of 14, width is 984: an eighth is 123, raised to 150, which gives 6 columns of 164,
// covers of 134 by 167 and cells of 164 by 232.
void LibraryPage::fitTiles()
{
    // Measured as if the scroll bar were there, so its coming and going
    // never changes the grid (and so never resizes the viewport again).
    int width = m_games->viewport()->width() - 2;
    if (!m_games->verticalScrollBar()->isVisible())
        width -= m_games->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_games);
    const int wanted = std::clamp(width / tilesAcrossLargeWindow, minTileWidth, maxTileWidth);
    const int columns = std::max(1, width / wanted);
    // Dividing by the column count hands the rest of the width to the tiles. A list narrower than
    // one tile still has one column, and 112 (150 * 3 / 4) is the least it shrinks to.
    const int tile = std::max(width / columns, minTileWidth * 3 / 4);
    const QSize icon(tile - tileMargin, (tile - tileMargin) * 5 / 4);
    const QSize grid(tile, icon.height() + tileTextHeight);
    if (grid == m_games->gridSize())
        return;
    m_games->setIconSize(icon);
    m_games->setGridSize(grid);
}

// Writes the tiles as the player sees them, without the hidden ones. With 23 of 30 shown, the line
// starts with "23 of 30", lists the first 20 and closes with "and 3 more"; a line equal to the
// last one is not repeated.
void LibraryPage::logTiles()
{
    QStringList shown;
    int count = 0;
    for (int row = 0; row < m_games->count(); ++row) {
        const QListWidgetItem *item = m_games->item(row);
        if (item->isHidden())
            continue;
        if (++count <= tilesInLog)
            shown.append(item->text().replace(QLatin1Char('\n'), QStringLiteral(" · ")));
    }
    if (count > tilesInLog)
        shown.append(tr("and %1 more").arg(count - tilesInLog));
    if (m_stack->currentWidget() == m_noMatch)
        shown.append(m_noMatchText->text());
    const QString line =
        QStringLiteral("%1 of %2, by %3: %4")
            .arg(count)
            .arg(m_games->count())
            .arg(m_sort->currentText().toLower(), shown.join(QStringLiteral("; ")));
    if (line == m_loggedTiles)
        return;
    m_loggedTiles = line;
    qInfo().noquote() << "[WINDOW] tiles:" << line;
}

// Sets the watched folders anew at each reload. QFileSystemWatcher reports changes to the entries
// of a watched folder, not those deeper down, so subfolders are added one by one, and a subfolder
// made since the last reload is picked up here.
void LibraryPage::watchApplicationFolders()
{
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    // A folder that does not exist yet is watched through its parent.
    QStringList folders;
    const QStringList locations =
        QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString &location : locations) {
        QFileInfo folder(location);
        if (!folder.isDir())
            folder = QFileInfo(folder.absolutePath());
        // Two missing locations may share a parent, which is added once; when the parent is
        // missing too, that location goes unwatched.
        if (folder.isDir() && !folders.contains(folder.absoluteFilePath()))
            folders.append(folder.absoluteFilePath());
        QDirIterator below(location, QDir::Dirs | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (below.hasNext())
            folders.append(below.next());
    }
    if (!folders.isEmpty())
        m_watcher->addPaths(folders);
}

// Hides the tiles that do not match both the text and the kind, without removing them, so a
// cleared search brings them back in place. A search for " race " is trimmed and finds "Cave
// Racer", whatever the case.
void LibraryPage::applySearch()
{
    const QString wanted = m_search->text().trimmed();
    const QString kind = m_category->currentData().toString();
    QListWidgetItem *firstShown = nullptr;
    for (int row = 0; row < m_games->count(); ++row) {
        QListWidgetItem *item = m_games->item(row);
        const Game *game = gameWithId(item->data(idRole).toString());
        // An empty text or kind lets every game pass; a tile whose game is not in the lists stays
        // visible.
        const bool shown =
            !game || ((wanted.isEmpty() || game->name.contains(wanted, Qt::CaseInsensitive)) &&
                      (kind.isEmpty() || game->categories.contains(kind)));
        item->setHidden(!shown);
        if (shown && !firstShown)
            firstShown = item;
    }
    // A hidden tile must not stay current, or Play and Remove would act on a game the player
    // cannot see. With nothing shown, firstShown is null and the selection is cleared.
    if (!m_games->currentItem() || m_games->currentItem()->isHidden())
        m_games->setCurrentItem(firstShown);
    if (m_games->count() > 0) {
        const bool noneShown = !firstShown;
        if (noneShown) {
            m_noMatchText->setText(
                wanted.isEmpty() ? tr("No games of this kind.")
                                 : tr("No games match \u201c%1\u201d.").arg(wanted));
        }
        // The keyboard stays where the player types.
        const bool listHadFocus = window()->focusWidget() == m_games;
        // Swapping the page hides the list and moves its focus, which is why listHadFocus is read
        // before this.
        m_stack->setCurrentWidget(noneShown ? m_noMatch : static_cast<QWidget *>(m_games));
        if (noneShown && listHadFocus)
            m_search->setFocus();
    }
    updateButtons();
    m_logTilesSoon->start();
}

void LibraryPage::addHeaderWidget(QWidget *widget)
{
    m_header->layout()->addWidget(widget);
    setTabOrder(m_lastInHeader, widget);
    m_lastInHeader = widget;
}

void LibraryPage::focusGames()
{
    m_games->setFocus();
}

// Reads the player's list, starts a scan and shows what is known so far; scanFinished() brings the
// rest. It runs at start, from the menu and when a watched folder changes, so it may come while a
// dialog or menu is open and replace the lists under it.
void LibraryPage::reload()
{
    QString error;
    if (!m_store.load(&m_addedByHand, &error)) {
        // showNotice() starts the timer that hides the row, so the stop() has to follow it.
        showNotice(tr("The list of games you added could not be read from %1: %2. The file is "
                      "left as it is.")
                       .arg(LibraryStore::filePath(), error));
        // Stays until the player reads it: the list is not lost, only unread.
        m_noticeTimer->stop();
    } else if (m_store.keptEntryCount() > 0) {
        qInfo() << "[WINDOW] library entries kept as they are:" << m_store.keptEntryCount();
    }
    // Scanning first: the library is not "empty" while it is being read, so
    // the game list keeps the keyboard focus it was given.
    m_scanner->start();
    watchApplicationFolders();
    rebuildTiles();
}

// Takes the new list in place of the old one, then plays what was asked for during the scan. The
// tiles come first, because playNamed() selects the tile of the game it starts.
void LibraryPage::scanFinished(const QList<Game> &found)
{
    m_found = found;
    rebuildTiles();
    qInfo() << "[WINDOW] library:" << m_found.size() + m_addedByHand.size();
    // Emptied before the loop: should a scan start meanwhile, playNamed() appends to
    // m_playWhenRead, and the list being walked must not change.
    const QStringList waiting = std::exchange(m_playWhenRead, QStringList());
    for (const QString &nameOrId : waiting)
        playNamed(nameOrId);
}

// Throws the tiles away and makes them again in the order chosen, keeping the selected game by its
// id, since its row may differ. A selected game that is gone gives way to the first tile.
void LibraryPage::rebuildTiles()
{
    const QString current = currentGame() ? currentGame()->id : QString();
    m_games->clear();
    rebuildCategories();
    for (const Game *game : sortedGames()) {
        // Passing m_games appends the tile, so it lands in sorted order. Its id is set before
        // updateTile(), which finds the tile by that id.
        auto *item = new QListWidgetItem(coverIcon(*game), game->name, m_games);
        item->setData(idRole, game->id);
        updateTile(game->id);
        if (game->id == current)
            m_games->setCurrentItem(item);
    }
    if (!m_games->currentItem() && m_games->count() > 0)
        m_games->setCurrentRow(0);
    // During a scan an empty list is not yet an empty library; scanFinished() comes back here to
    // settle it.
    const bool empty = m_games->count() == 0 && !m_scanner->isRunning();
    // With no game to choose, the keyboard goes to what the empty library
    // suggests.
    if (empty && window()->focusWidget() == m_games)
        m_add->setFocus();
    m_stack->setCurrentWidget(empty ? static_cast<QWidget *>(m_empty) : m_games);
    applySearch();
}

// Fills the kind box from the games there are, keeping the choice. Its signals are blocked,
// because clear() and the first addItem() change the index and would run applySearch() before the
// tiles are made; rebuildTiles() runs it at the end.
void LibraryPage::rebuildCategories()
{
    const QStringList kinds = GameCategories::of(m_found + m_addedByHand);
    const QString chosen = m_category->currentData().toString();
    const QSignalBlocker quiet(m_category);
    m_category->clear();
    m_category->addItem(tr("All games"), QString());
    for (const QString &kind : kinds)
        m_category->addItem(GameCategories::label(kind), kind);
    // A kind no game has any more falls back to every game.
    m_category->setCurrentIndex(std::max(0, m_category->findData(chosen)));
    m_categoryChoice->setVisible(!kinds.isEmpty());
}

// The pointers lead into m_found and m_addedByHand, so they hold until either list changes;
// rebuildTiles() uses them at once and keeps the ids.
QList<const Game *> LibraryPage::sortedGames() const
{
    QList<const Game *> games;
    for (const QList<Game> *list : {&m_found, &m_addedByHand}) {
        for (const Game &game : *list)
            games.append(&game);
    }
    const auto order = SortOrder(m_sort->currentData().toInt());
    const auto byName = [](const Game *a, const Game *b) {
        return a->name.localeAwareCompare(b->name) < 0;
    };
    // Stable, so games equal by the order chosen stay in name order.
    std::stable_sort(games.begin(), games.end(), byName);
    if (order == SortOrder::LastPlayed) {
        // A game running now is played now, whatever its history says.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // One time serves the whole sort: running games then tie and stay in name order, and the
        // comparison gives the same answer for a pair whenever it is asked, which std::stable_sort
        // needs.
        const auto lastPlayed = [this, &now](const Game *game) {
            return m_sessions->isRunning(game->id) ? now : m_playTimes->of(game->name).last;
        };
        std::stable_sort(games.begin(), games.end(), [&lastPlayed](const Game *a, const Game *b) {
            const QDateTime first = lastPlayed(a);
            const QDateTime second = lastPlayed(b);
            // Latest first, games without a time last: a valid time goes before an invalid one,
            // and two invalid ones are equal. Testing validity first keeps an invalid time from
            // deciding the order.
            return first.isValid() && (!second.isValid() || first > second);
        });
    } else if (order == SortOrder::MostPlayed) {
        // Compares the time played, then the number of sessions: of two games with 3600000 ms, one
        // with 5 sessions goes before one with 2. History is looked up by name, so games of the
        // same name share it.
        std::stable_sort(games.begin(), games.end(), [this](const Game *a, const Game *b) {
            const PlayTimes::Played first = m_playTimes->of(a->name);
            const PlayTimes::Played second = m_playTimes->of(b->name);
            return std::make_pair(first.playedMs, first.sessions) >
                   std::make_pair(second.playedMs, second.sessions);
        });
    }
    return games;
}

// Writes one tile's text, spoken name and tooltip for one of three states: running, not installed,
// or ready to play. Running is tested first and counts as installed, so a game in progress is not
// called missing. An id without a tile or game changes nothing.
void LibraryPage::updateTile(const QString &gameId)
{
    QListWidgetItem *item = tileOf(gameId);
    const Game *game = gameWithId(gameId);
    if (!item || !game)
        return;
    const bool running = m_sessions->isRunning(gameId);
    // Said before Play: a game whose program is gone is not installed.
    const bool installed = running || GameSessions::isInstalled(*game);
    if (running) {
        item->setText(game->name + QLatin1Char('\n') + tr("▶ Running"));
        item->setData(Qt::AccessibleTextRole, tr("%1, running").arg(game->name));
        item->setToolTip(tr("%1 is running").arg(game->name));
    } else if (!installed) {
        item->setText(game->name + QLatin1Char('\n') + tr("Not installed"));
        item->setData(Qt::AccessibleTextRole, tr("%1, not installed").arg(game->name));
        item->setToolTip(
            tr("%1 is not installed: its program is not on this computer").arg(game->name));
    } else {
        const PlayTimes::Played played = m_playTimes->of(game->name);
        const QString line = PlayTimes::playedLine(played, QDateTime::currentDateTime());
        item->setText(line.isEmpty() ? game->name : game->name + QLatin1Char('\n') + line);
        if (m_playTimes->known()) {
            item->setData(Qt::AccessibleTextRole,
                          tr("%1, %2").arg(game->name, PlayTimes::playedSentence(played)));
            item->setToolTip(tr("%1: %2. Press Enter or double-click to play.")
                                 .arg(game->name, PlayTimes::playedSentence(played)));
        } else {
            item->setData(Qt::AccessibleTextRole, game->name);
            item->setToolTip(tr("%1: press Enter or double-click to play").arg(game->name));
        }
    }
    updateButtons();
    m_logTilesSoon->start();
}

// Brings buttons and details in line with the current tile. With no current game the three buttons
// are off and the details get a null game; Edit and Remove are for games the player added.
void LibraryPage::updateButtons()
{
    const Game *game = currentGame();
    m_play->setEnabled(game && !m_sessions->isRunning(game->id));
    m_edit->setEnabled(game && game->addedByHand);
    m_remove->setEnabled(game && game->addedByHand);
    m_details->showGame(game, game ? m_playTimes->of(game->name) : PlayTimes::Played(),
                        game && m_sessions->isRunning(game->id));
}

// Finds the game in either list, found games first, or returns null. The pointer goes stale when a
// list is changed, so code that waits for the player keeps the id and asks again.
const Game *LibraryPage::gameWithId(const QString &id) const
{
    for (const QList<Game> *games : {&m_found, &m_addedByHand}) {
        for (const Game &game : *games) {
            if (game.id == id)
                return &game;
        }
    }
    return nullptr;
}

const Game *LibraryPage::currentGame() const
{
    const QListWidgetItem *item = m_games->currentItem();
    return item ? gameWithId(item->data(idRole).toString()) : nullptr;
}

// Looks through hidden tiles too. rebuildTiles() deletes the tiles, so callers ask for one after
// it, not before.
QListWidgetItem *LibraryPage::tileOf(const QString &gameId) const
{
    for (int row = 0; row < m_games->count(); ++row) {
        if (m_games->item(row)->data(idRole).toString() == gameId)
            return m_games->item(row);
    }
    return nullptr;
}

// Starts a game by name, in upper or lower case, or by exact id, where ".desktop" may be left out:
// "chess" fits the id "chess.desktop". A request made during a scan waits for scanFinished(), as
// the game may not be in the list yet. The first match wins.
void LibraryPage::playNamed(const QString &nameOrId)
{
    if (m_scanner->isRunning()) {
        m_playWhenRead.append(nameOrId);
        return;
    }
    for (const QList<Game> *games : {&m_found, &m_addedByHand}) {
        for (const Game &game : *games) {
            if (game.name.compare(nameOrId, Qt::CaseInsensitive) == 0 || game.id == nameOrId ||
                game.id == nameOrId + QStringLiteral(".desktop")) {
                m_games->setCurrentItem(tileOf(game.id));
                play(game);
                return;
            }
        }
    }
    showNotice(tr("There is no game “%1” in the library.").arg(nameOrId));
}

void LibraryPage::playCurrent()
{
    if (const Game *game = currentGame())
        play(*game);
}

// Checks for a running game itself, because Enter, a double-click, the tile's menu and playNamed()
// get here without the Play button's state. When m_sessions->play() returns false nothing is left
// to do here: the reason comes with failed(), which opens the message.
void LibraryPage::play(const Game &game)
{
    if (m_sessions->isRunning(game.id)) {
        showNotice(tr("%1 is already running.").arg(game.name));
        return;
    }
    if (m_sessions->play(game))
        emit gameStarted(game.name);
}

// Tells the player of a crash, however long the game ran, and of a normal end with an error within
// 15 s of the start. Exit code 1 after 3200 ms gives the message, with "3.2 s" in the details; the
// same code after 20 minutes gives none.
void LibraryPage::noticeEndedGame(const QVariantMap &session)
{
    const QString status = session.value(GameSessionTopic::exitStatus).toString();
    const int exitCode = session.value(GameSessionTopic::exitCode).toInt();
    const qint64 playedMs = session.value(GameSessionTopic::durationMs).toLongLong();
    const bool crashed = status == QLatin1String("crashed");
    // A missing duration reads as 0 ms and would look like an early end, so the key has to be
    // there.
    const bool failedEarly = status == QLatin1String("normal") && exitCode != 0 &&
                             session.contains(GameSessionTopic::durationMs) &&
                             playedMs < soonAfterStartMs;
    if (!crashed && !failedEarly)
        return;
    const QString game = session.value(GameSessionTopic::game).toString();
    const QString title = crashed ? tr("%1 crashed").arg(game) : tr("%1 closed").arg(game);
    const QString message =
        crashed ? tr("%1 stopped unexpectedly. You can play it again; if it keeps "
                     "crashing, the game's own help or reinstalling it may help.")
                      .arg(game)
                : tr("%1 closed right after it started, with an error. Check that it is "
                     "installed completely, or reinstall it.")
                      .arg(game);
    const QString detail =
        tr("Program: %1\nEnded: %2\nRan for: %3 s")
            .arg(session.value(GameSessionTopic::program).toString(),
                 crashed ? tr("stopped by the system (crash)")
                         : tr("exit code %1").arg(exitCode),
                 QString::number(playedMs / 1000.0, 'f', 1));
    qInfo() << "[WINDOW] game ended badly:" << game << status << exitCode;
    auto *box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, this);
    box->setDetailedText(detail);
    box->setObjectName(QStringLiteral("GameEndedNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void LibraryPage::showFailure(const QString &title, const QString &message, const QString &detail)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, this);
    box->setDetailedText(detail);
    box->setObjectName(QStringLiteral("PlayFailure"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Replaces the text in the row and restarts its 6 seconds. Undo is hidden here, so a notice that
// offers it, as in removeCurrent(), shows the button after this call.
void LibraryPage::showNotice(const QString &text)
{
    qInfo() << "[WINDOW] notice:" << text;
    m_notice->setText(text);
    m_undo->hide();
    m_noticeRow->show();
    m_noticeTimer->start();
}

void LibraryPage::addGame()
{
    QStringList names;
    for (const QList<Game> *games : {&m_found, &m_addedByHand}) {
        for (const Game &game : *games)
            names.append(game.name);
    }
    auto *dialog = new AddGameDialog(names, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const Game game = dialog->game();
        // Appended before the save, which takes the whole list, and dropped again when that fails,
        // so no tile appears for a game that was not saved.
        m_addedByHand.append(game);
        if (!saveAddedByHand()) {
            m_addedByHand.removeLast();
            return;
        }
        rebuildTiles();
        m_games->setCurrentItem(tileOf(game.id));
    });
    dialog->open();
}

// The game is found again by id on acceptance, as a reload may have replaced m_addedByHand while
// the dialog was open; the pointer is not used after edit() for that reason. This needs the dialog
// to hand back the id it was given.
void LibraryPage::editCurrent()
{
    const Game *game = currentGame();
    if (!game || !game->addedByHand)
        return;
    QStringList names;
    for (const QList<Game> *games : {&m_found, &m_addedByHand}) {
        for (const Game &other : *games)
            names.append(other.name);
    }
    auto *dialog = new AddGameDialog(names, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->edit(*game);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const Game edited = dialog->game();
        const QList<Game> before = m_addedByHand;
        for (Game &game : m_addedByHand) {
            if (game.id != edited.id)
                continue;
            // The dialog does not show the kind: it stays as the details gave it.
            const QStringList kinds = game.categories;
            game = edited;
            game.categories = kinds;
        }
        if (!saveAddedByHand()) {
            m_addedByHand = before;
            return;
        }
        rebuildTiles();
        m_games->setCurrentItem(tileOf(edited.id));
    });
    dialog->open();
}

// Takes the game out, saves, and keeps it with its position for Undo. Its id and row are copied
// out first, since game points into the list that takeAt() changes.
void LibraryPage::removeCurrent()
{
    const Game *game = currentGame();
    if (!game || !game->addedByHand)
        return;
    const QList<Game> before = m_addedByHand;
    const QString id = game->id;
    const int row = m_games->currentRow();
    int position = 0;
    while (position < m_addedByHand.size() && m_addedByHand.at(position).id != id)
        ++position;
    const Game removed = m_addedByHand.takeAt(position);
    if (!saveAddedByHand()) {
        m_addedByHand = before;
        return;
    }
    // rebuildTiles() no longer finds the removed game and falls back to the first tile, so the row
    // is set after it. Removing row 4 of 5 tiles gives min(4, 3) = 3, the new last one; removing
    // row 1 leaves row 1, the game that followed.
    rebuildTiles();
    // The selection stays where it was: on the next game, or the last one.
    if (m_games->count() > 0)
        m_games->setCurrentRow(std::min(row, m_games->count() - 1));
    m_removed = removed;
    m_removedAt = position;
    // No question before: an Undo after.
    showNotice(tr("“%1” was removed from the library.").arg(removed.name));
    m_undo->show();
    m_undo->setFocus();
}

// Sets or, with an empty category, clears the kind of a game the player added; a found game's id
// matches nothing in this list. The tiles are rebuilt after a failed save as well, which brings
// the kind box and details back to the old kind.
void LibraryPage::giveKind(const QString &gameId, const QString &category)
{
    const QList<Game> before = m_addedByHand;
    for (Game &game : m_addedByHand) {
        if (game.id == gameId)
            game.categories = category.isEmpty() ? QStringList() : QStringList(category);
    }
    if (!saveAddedByHand())
        m_addedByHand = before;
    rebuildTiles();
}

void LibraryPage::undoRemove()
{
    if (m_removed.id.isEmpty())
        return;
    const Game game = std::exchange(m_removed, Game());
    // The list may have become shorter through a reload: a game taken from position 4 goes to the
    // end, at 3, when three are left.
    const int position = std::min(m_removedAt, int(m_addedByHand.size()));
    m_addedByHand.insert(position, game);
    if (!saveAddedByHand()) {
        m_addedByHand.removeAt(position);
        return;
    }
    m_noticeRow->hide();
    rebuildTiles();
    m_games->setCurrentItem(tileOf(game.id));
    m_games->setFocus();
}

// Writes the list and reports a failure itself, so callers have only to put their change back when
// this is false.
bool LibraryPage::saveAddedByHand()
{
    QString error;
    // A file that could not be read holds games this launcher does not
    // know; the store refuses to write over it.
    if (m_store.save(m_addedByHand, &error))
        return true;
    showFailure(
        tr("The library was not saved"),
        tr("The library could not be written to %1: %2.").arg(LibraryStore::filePath(), error));
    return false;
}

// Opens the menu for the tile at the position asked for; beside the tiles there is none. The tile
// is made current first, because Edit and Remove act on the current game.
void LibraryPage::showGameMenu(const QPoint &position)
{
    const QListWidgetItem *item = m_games->itemAt(position);
    const Game *game = item ? gameWithId(item->data(idRole).toString()) : nullptr;
    if (!game)
        return;
    m_games->setCurrentItem(const_cast<QListWidgetItem *>(item));
    const QString id = game->id;

    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("MyGame"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns at once, so the action looks the game up by id when chosen; a reload may
    // have moved or dropped it while the menu was open.
    connect(menu->addAction(tr("Play")), &QAction::triggered, this, [this, id] {
        if (const Game *game = gameWithId(id))
            this->play(*game);
    });
    if (game->addedByHand) {
        connect(menu->addAction(tr("Edit…")), &QAction::triggered, this, &LibraryPage::editCurrent);
        connect(menu->addAction(tr("Remove from library")), &QAction::triggered, this,
                &LibraryPage::removeCurrent);
    }
    menu->popup(m_games->viewport()->mapToGlobal(position));
}
