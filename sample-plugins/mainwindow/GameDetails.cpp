#include "GameDetails.h"

#include "GameCategories.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel *detailLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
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
    facts->addRow(tr("Kind:"), m_kind);
    facts->addRow(tr("Sessions:"), m_sessions);
    facts->addRow(tr("Played:"), m_played);
    layout->addLayout(facts);
    layout->addStretch(1);
    showGame(nullptr, {}, false);
}

void GameDetails::showGame(const Game *game, const PlayTimes::Played &played, bool running)
{
    setVisible(game != nullptr);
    if (!game)
        return;
    m_name->setText(game->name);
    m_description->setText(!game->description.isEmpty() ? game->description
                           : game->addedByHand       ? tr("Added by hand: %1").arg(game->program)
                                                     : QString());
    m_description->setVisible(!m_description->text().isEmpty());
    QStringList kinds;
    for (const QString &kind : GameCategories::of({*game}))
        kinds.append(GameCategories::label(kind));
    m_kind->setText(kinds.isEmpty() ? tr("not named") : kinds.join(QStringLiteral(", ")));
    m_sessions->setText(QString::number(played.sessions));
    m_played->setText(running ? tr("playing now; earlier: %1").arg(PlayTimes::playedSentence(played))
                              : PlayTimes::playedSentence(played));
}
