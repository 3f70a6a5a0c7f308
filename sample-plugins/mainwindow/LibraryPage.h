#pragma once

#include <QWidget>

class QListWidget;

// "My games": a few placeholder games; right-clicking one opens the game
// menu (a QMenu named "MyGame", which the application stylesheet styles).
class LibraryPage : public QWidget
{
    Q_OBJECT

public:
    explicit LibraryPage(QWidget *parent = nullptr);

private:
    void showGameMenu(const QPoint &position);

    QListWidget *m_games = nullptr;
};
