/*
 * Builds a fixed-width panel with a title above a word-wrapped list, and puts each new text on top
 * of that list.
 */
#include "CommandLinePanel.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

CommandLinePanel::CommandLinePanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CommandLinePanel"));
    // A QWidget subclass paints no style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(300);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 20, 16, 16);

    auto *title = new QLabel(tr("Received links"), this);
    title->setObjectName(QStringLiteral("PanelTitle"));
    layout->addWidget(title);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("CommandLineList"));
    m_list->setWordWrap(true);
    layout->addWidget(m_list, 1);
}

void CommandLinePanel::addCommandLine(const QString &displayText)
{
    // Nothing is merged or removed, so repeated texts each get their own row.
    m_list->insertItem(0, displayText);
}
