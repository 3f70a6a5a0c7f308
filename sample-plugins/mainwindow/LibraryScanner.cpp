/*
 * Collects the installed games from desktop entries without blocking the event loop. start() lists
 * the entry files in one go, then readSome() parses them in batches, queuing itself through a zero
 * timer until none are left. progress is emitted along the way, and finished delivers the sorted
 * games at the end.
 */
#include "LibraryScanner.h"

#include "DesktopEntry.h"

#include <QDirIterator>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int entriesPerTurn = 16;

// The desktop-file ID: the path below the applications folder with '/'
// turned into '-'.
QString desktopFileId(const QString &folder, const QString &filePath)
{
    // The +1 drops the slash after the folder: "/usr/share/applications/kde/foo.desktop" gives
    // "kde-foo.desktop".
    return filePath.mid(folder.size() + 1).replace(QLatin1Char('/'), QLatin1Char('-'));
}

} // namespace

LibraryScanner::LibraryScanner(QObject *parent)
    : QObject(parent)
{}

bool LibraryScanner::isRunning() const
{
    return m_running;
}

void LibraryScanner::start()
{
    m_entries.clear();
    m_games.clear();
    m_done = 0;
    m_running = true;
    // A turn still queued from an earlier start() holds the old number and does nothing when it
    // fires.
    ++m_generation;

    QSet<QString> seen;
    const QStringList folders =
        QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString &folder : folders) {
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                           QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        QList<QPair<QString, QString>> inFolder;
        while (files.hasNext()) {
            const QString path = files.next();
            const QString id = desktopFileId(folder, path);
            if (!seen.contains(id))
                inFolder.append({id, path});
        }
        // IDs count as seen before any entry is parsed, so a hidden entry in an earlier folder
        // also masks its namesake in later ones.
        for (const auto &entry : qAsConst(inFolder))
            seen.insert(entry.first);
        m_entries.append(inFolder);
    }
    emit progress(0, m_entries.size());
    const int generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation)
            readSome();
    });
}

void LibraryScanner::readSome()
{
    const QString localeName = QLocale().name();
    // With 40 entries the turns end at 16, 32 and 40; with none, the single turn goes straight to
    // finished.
    const int end = std::min(m_done + entriesPerTurn, int(m_entries.size()));
    for (; m_done < end; ++m_done) {
        const auto &file = m_entries.at(m_done);
        const DesktopEntry entry = readDesktopEntry(file.second, localeName);
        if (entry.valid && !entry.hidden && !entry.noDisplay &&
            entry.categories.contains(QStringLiteral("Game")) && !tryExecMissing(entry) &&
            !isLauncherEntry(file.first, entry))
            m_games.append(gameFromEntry(file.first, entry));
    }
    emit progress(m_done, m_entries.size());
    if (m_done < m_entries.size()) {
        const int generation = m_generation;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation)
                readSome();
        });
        return;
    }
    // Cleared before finished is emitted, so a slot connected directly sees the scanner idle.
    m_running = false;
    std::sort(m_games.begin(), m_games.end(), [](const Game &a, const Game &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    emit finished(m_games);
}
