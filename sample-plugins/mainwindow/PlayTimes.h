#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>

// What the statistics plugin publishes of each game's play (last start,
// time played), by game name, kept up to date from the event bus. Without
// the statistics plugin it stays empty and the library shows no play times.
class PlayTimes : public QObject
{
    Q_OBJECT

public:
    struct Played
    {
        QDateTime last; // UTC; invalid: never played
        qint64 playedMs = 0;
        int sessions = 0;
    };

    explicit PlayTimes(QObject *parent = nullptr);

    Played of(const QString &gameName) const;
    // False until a history came: then nothing is known, not "never played".
    bool known() const;

    // The tile's line: "Today · 2 h 5 min", "3 days ago · < 1 min",
    // "12 Nov · 40 min"; the date alone when no session's end was seen;
    // empty for a game never played. now is local time.
    static QString playedLine(const Played &played, const QDateTime &now);
    // The same, in words for a tooltip or a screen reader.
    static QString playedSentence(const Played &played);

signals:
    void changed();

private:
    QHash<QString, Played> m_played;
    bool m_known = false;
};
