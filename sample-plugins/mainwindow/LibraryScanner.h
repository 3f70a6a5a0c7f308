#pragma once

#include "Game.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

// Finds the games the desktop knows: the desktop entries in the
// applications folders of the XDG data folders whose category is Game. An
// entry in an earlier folder hides one with the same desktop-file ID in a
// later folder, also when it is Hidden or NoDisplay. The entries are read a
// few at a time from the event loop, so the window stays responsive and
// progress is real.
class LibraryScanner : public QObject
{
    Q_OBJECT

public:
    explicit LibraryScanner(QObject *parent = nullptr);

    // Starts a scan; one already running starts over.
    void start();
    bool isRunning() const;

signals:
    void progress(int done, int total);
    void finished(const QList<Game> &games);

private:
    void readSome();

    QList<QPair<QString, QString>> m_entries; // desktop-file ID, file path
    QList<Game> m_games;
    int m_done = 0;
    bool m_running = false;
    int m_generation = 0;
};
