#pragma once

#include <QWidget>

class QListWidget;

// What happened lately, newest first: links received, games started. Only
// the newest entries are kept, so an entry costs the same however long the
// launcher runs.
class ActivityPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maxEntries = 300;

    explicit ActivityPanel(QWidget *parent = nullptr);

    void add(const QString &text);

private:
    QListWidget *m_list = nullptr;
};
