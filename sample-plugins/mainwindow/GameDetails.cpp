/*
 * Shows the facts of one game in a narrow frame and lets the player choose the kind of a game
 * added by hand. The constructor builds the widgets and fills the combo box once; showGame() then
 * sets their contents for each game it is given. It also keeps the game's ID, which kindChosen()
 * sends along with the player's choice.
 */
#include "GameDetails.h"

#include "GameCategories.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel *detailLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // Descriptions come from desktop entries and are shown as written; with Qt's automatic
    // detection, tags in them would be rendered.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

GameDetails::GameDetails(QWidget *parent)
    : QFrame(parent)
    , m_name(detailLabel(QStringLiteral("DetailsName"), this))
    , m_description(detailLabel(QStringLiteral("DetailsDescription"), this))
    , m_kind(detailLabel(QStringLiteral("DetailsKind"), this))
    , m_kindChoice(new QComboBox(this))
    , m_sessions(detailLabel(QStringLiteral("DetailsSessions"), this))
    , m_played(detailLabel(QStringLiteral("DetailsPlayed"), this))
{
    setObjectName(QStringLiteral("GameDetails"));
    setAccessibleName(tr("Game details"));
    setFrameShape(QFrame::StyledPanel);
    // Narrow enough to leave the tiles room on a 1024 pixel screen.
    setFixedWidth(220);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_name);
    layout->addWidget(m_description);
    auto *facts = new QFormLayout;
    facts->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_kindChoice->setObjectName(QStringLiteral("DetailsKindChoice"));
    m_kindChoice->setAccessibleName(tr("Kind of game"));
    // The empty data string means no kind. This entry must stay at row 0, which showGame() falls
    // back to.
    m_kindChoice->addItem(tr("not named"), QString());
    for (const QString &kind : GameCategories::known())
        m_kindChoice->addItem(GameCategories::label(kind), kind);
    // activated() is sent only when the player picks an entry, so the setCurrentIndex() in
    // showGame() does not report a choice nobody made.
    connect(m_kindChoice, qOverload<int>(&QComboBox::activated), this, [this] {
        emit kindChosen(m_gameId, m_kindChoice->currentData().toString());
    });
    auto *kind = new QWidget(this);
    auto *kindLayout = new QHBoxLayout(kind);
    kindLayout->setContentsMargins(0, 0, 0, 0);
    kindLayout->addWidget(m_kind);
    kindLayout->addWidget(m_kindChoice);
    m_kindLabel = new QLabel(this);
    // The buddy is what the label's shortcut moves the focus to.
    m_kindLabel->setBuddy(m_kindChoice);
    facts->addRow(m_kindLabel, kind);
    facts->addRow(tr("Sessions:"), m_sessions);
    facts->addRow(tr("Played:"), m_played);
    layout->addLayout(facts);
    layout->addStretch(1);
    // No game is chosen yet, so the panel starts hidden.
    showGame(nullptr, {}, false);
}

void GameDetails::showGame(const Game *game, const PlayTimes::Played &played, bool running)
{
    // Without a game the earlier texts and ID stay in place and are only hidden.
    setVisible(game != nullptr);
    if (!game)
        return;
    m_name->setText(game->name);
    m_description->setText(!game->description.isEmpty() ? game->description
                           : game->addedByHand       ? tr("Added by hand: %1").arg(game->program)
                                                     : QString());
    m_description->setVisible(!m_description->text().isEmpty());
    m_gameId = game->id;
    // Only known kinds come back, sorted by label, so a found game with several shows them all in
    // that order.
    const QStringList known = GameCategories::of({*game});
    QStringList kinds;
    for (const QString &kind : known)
        kinds.append(GameCategories::label(kind));
    m_kind->setText(kinds.isEmpty() ? tr("not named") : kinds.join(QStringLiteral(", ")));
    // The shortcut only where there is something to choose.
    m_kindLabel->setText(game->addedByHand ? tr("&Kind:") : tr("Kind:"));
    m_kind->setVisible(!game->addedByHand);
    m_kindChoice->setVisible(game->addedByHand);
    // The box holds one kind, so the first in label order is selected. If findData() finds none it
    // returns -1, which max() turns into row 0, "not named".
    m_kindChoice->setCurrentIndex(
        std::max(0, m_kindChoice->findData(known.value(0))));
    m_sessions->setText(QString::number(played.sessions));
    m_played->setText(running ? tr("playing now; earlier: %1").arg(PlayTimes::playedSentence(played))
                              : PlayTimes::playedSentence(played));
}
