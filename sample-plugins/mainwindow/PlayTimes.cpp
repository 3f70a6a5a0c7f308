/*
 * Holds a table of play times by game name, filled from the event bus, and turns its entries into
 * text. Each history message replaces the whole table and emits changed(), after which of() gives
 * the new values. playedLine() and playedSentence() are static and format only what they are
 * handed.
 */
#include "PlayTimes.h"

#include <GameHistoryTopic.h>
#include <olauncher/OEvent.h>

#include <QLocale>
#include <QVariantMap>

namespace {

// Counts whole minutes, rounded down, and leaves the minutes out from ten hours on: 125 minutes
// give "2 h 5 min", 120 give "2 h" and 605 give "10 h".
QString durationText(qint64 ms)
{
    const qint64 minutes = ms / 60000;
    if (minutes < 1)
        return PlayTimes::tr("< 1 min");
    if (minutes < 60)
        return PlayTimes::tr("%1 min").arg(minutes);
    if (minutes < 10 * 60 && minutes % 60 != 0)
        return PlayTimes::tr("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
    return PlayTimes::tr("%1 h").arg(minutes / 60);
}

QString dayText(const QDate &day, const QDate &today)
{
    // Negative for a day after today, as when the clock was set back; that counts as today.
    const qint64 daysAgo = day.daysTo(today);
    if (daysAgo <= 0)
        return PlayTimes::tr("Today");
    if (daysAgo == 1)
        return PlayTimes::tr("Yesterday");
    if (daysAgo < 7)
        return PlayTimes::tr("%1 days ago").arg(daysAgo);
    const QLocale locale;
    return day.year() == today.year() ? locale.toString(day, QStringLiteral("d MMM"))
                                      : locale.toString(day, QStringLiteral("d MMM yyyy"));
}

} // namespace

PlayTimes::PlayTimes(QObject *parent)
    : QObject(parent)
{
    // Subscribed before the request below is published, or an answer given at once would find
    // nobody listening.
    OEvent::instance()->subscribe(GameHistoryTopic::history, this, [this](const QVariant &value) {
        m_known = true;
        // The message is a full history, so a game no longer in it must not linger.
        m_played.clear();
        const QVariantMap games = value.toMap();
        for (auto it = games.constBegin(); it != games.constEnd(); ++it) {
            const QVariantMap game = it.value().toMap();
            m_played.insert(it.key(), {game.value(GameHistoryTopic::lastPlayed).toDateTime(),
                                       game.value(GameHistoryTopic::playedMs).toLongLong(),
                                       game.value(GameHistoryTopic::sessions).toInt()});
        }
        emit changed();
    });
    // Answered at once if the statistics plugin is already up, else it
    // publishes by itself once it has read its history.
    OEvent::instance()->publish(GameHistoryTopic::request, QVariant());
}

PlayTimes::Played PlayTimes::of(const QString &gameName) const
{
    // An unknown name gives a default Played, whose invalid date reads as never played; known()
    // tells whether that can be relied on.
    return m_played.value(gameName);
}

bool PlayTimes::known() const
{
    return m_known;
}

QString PlayTimes::playedLine(const Played &played, const QDateTime &now)
{
    if (!played.last.isValid())
        return QString();
    // The stored time is UTC, but the day has to be the player's: 23:30 UTC is already the next
    // day in a zone two hours ahead.
    const QString day = dayText(played.last.toLocalTime().date(), now.date());
    return played.playedMs > 0 ? tr("%1 · %2").arg(day, durationText(played.playedMs)) : day;
}

QString PlayTimes::playedSentence(const Played &played)
{
    if (!played.last.isValid())
        return tr("never played");
    const QString last =
        tr("last played %1")
            .arg(QLocale().toString(played.last.toLocalTime(), QLocale::ShortFormat));
    return played.playedMs > 0 ? tr("%1, played %2 in all").arg(last, durationText(played.playedMs))
                               : last;
}
