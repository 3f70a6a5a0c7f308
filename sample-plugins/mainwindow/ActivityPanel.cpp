/*
 * Shows timed entries in a list, newest at row 0, and drops the oldest beyond the limit.
 */
#include "ActivityPanel.h"

#include <QDateTime>
#include <QListWidget>
#include <QVBoxLayout>

ActivityPanel::ActivityPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ActivityPanel"));
    // Without this a QWidget subclass does not paint the background of a style sheet.
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 12);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ActivityList"));
    m_list->setAccessibleName(tr("Activity"));
    // One line per entry, all of one height: inserting does not lay out the rest.
    m_list->setUniformItemSizes(true);
    m_list->setWordWrap(false);
    m_list->setTextElideMode(Qt::ElideMiddle);
    layout->addWidget(m_list);
}

void ActivityPanel::add(const QString &text)
{
    const QString stamped =
        QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss  ")) + text;
    auto *item = new QListWidgetItem(stamped);
    // The row may be elided in the middle; the tool tip holds the whole text.
    item->setToolTip(text);
    m_list->insertItem(0, item);
    // takeItem gives up ownership, so the item must be deleted here. The 301st entry pushes out
    // the last row.
    while (m_list->count() > maxEntries)
        delete m_list->takeItem(m_list->count() - 1);
}
