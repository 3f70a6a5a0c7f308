/*
 * Holds a table of the files and folders the launcher uses, each with its base folder, shape, user
 * and the occasion on which it is touched. Names may carry placeholders. fileName() fills them in
 * to get a concrete name, while isListed() goes the other way and turns the names into regular
 * expressions to match a given path. Nothing here touches the disk.
 */
#include "olauncher/LauncherFiles.h"

#include <QOperatingSystemVersion>
#include <QRegularExpression>

namespace LauncherFiles {

namespace {
using Shape = PrivateFile::Shape;
} // namespace

const QVector<Entry> &entries()
{
    // Names are relative to the row's folder and use "/" between levels. Placeholders stand only
    // in the last level, which isListed() relies on when it compares the folders on the way. A new
    // kind of placeholder has to be added to isListed(), and to fileName() if it is to be filled
    // in; otherwise it is taken literally.
    static const QVector<Entry> list{
        {"<lock>.lock", Folder::Runtime, Shape::RegularFile, User::Host, Touched::EveryLaunch,
         "the instance lock (flock, close-on-exec); looked at before the application object, "
         "taken at the lock step, watched by a second launch"},
        {"<server>", Folder::Runtime, Shape::Socket, User::Runtime, Touched::EveryLaunch,
         "the command socket; a socket left by a launcher that died is replaced"},
        {"registry.ini", Folder::Config, Shape::RegularFile, User::Runtime, Touched::EveryLaunch,
         "installation values, read by QSettings and replaced whole by a rename"},
        {"registry.ini.lock", Folder::Config, Shape::RegularFile, User::Runtime,
         Touched::EveryLaunch,
         "the store's lock (flock), also the lock file of any QSettings writing the store"},
        {"registry.lock", Folder::Config, Shape::RegularFile, User::Runtime, Touched::EveryLaunch,
         "the lock of the registry store's batches (LockFileEx), where the store is the "
         "registry itself",
         System::Windows},
        {"registry.ini.new", Folder::Config, Shape::RegularFile, User::Runtime,
         Touched::EveryLaunch, "the scratch copy QSettings edits before it replaces the store"},
        {"registry.ini.new.lock", Folder::Config, Shape::RegularFile, User::Runtime,
         Touched::EveryLaunch, "QSettings' own lock file (QLockFile) of the scratch copy"},
        {"registry.ini.new.<id>", Folder::Config, Shape::RegularFile, User::Runtime,
         Touched::EveryLaunch,
         "QSettings' temporary file (made new, O_EXCL); a leftover is removed"},
        {"window.ini", Folder::Config, Shape::RegularFile, User::MainWindow, Touched::EveryLaunch,
         "the sample window's choices, read and written by QSettings"},
        {"window.ini.lock", Folder::Config, Shape::RegularFile, User::MainWindow, Touched::Writing,
         "QSettings' own lock file (QLockFile) of window.ini"},
        {"window.ini.<id>", Folder::Config, Shape::RegularFile, User::MainWindow,
         Touched::Writing, "QSettings' temporary file of window.ini (made new, O_EXCL)"},
        {"logs/orvane.log", Folder::Data, Shape::RegularFile, User::Runtime, Touched::EveryLaunch,
         "the log, appended to"},
        {"logs/orvane.log.<n>", Folder::Data, Shape::RegularFile, User::Runtime, Touched::Rotation,
         "the log's older parts, 1 to 3, renamed on at each rotation; the oldest is removed"},
        {"plugin-call.<lock>.json", Folder::Data, Shape::RegularFile, User::Host,
         Touched::EveryLaunch, "safe start: the note of the plugin call under way"},
        {"plugins-kept-off.json", Folder::Data, Shape::RegularFile, User::Host,
         Touched::EveryLaunch, "safe start: the libraries kept off"},
        {"plugin-call.<lock>.json.<id>", Folder::Data, Shape::RegularFile, User::Host,
         Touched::Writing, "safe start: a note that could not be read, kept as .unreadable"},
        {"plugins-kept-off.json.<id>", Folder::Data, Shape::RegularFile, User::Host,
         Touched::Writing,
         "QSaveFile's temporary file of the list (made new, O_EXCL), or the list kept as "
         ".unreadable"},
        {"statistics/spool.jsonl", Folder::Data, Shape::RegularFile, User::Statistics,
         Touched::EveryLaunch, "the statistics plugin's events"},
        {"statistics/spool.jsonl.<id>", Folder::Data, Shape::RegularFile, User::Statistics,
         Touched::Writing, "QSaveFile's temporary file of the spool (made new, O_EXCL)"},
        {"statistics/reports.ini", Folder::Data, Shape::RegularFile, User::Statistics,
         Touched::EveryLaunch, "whether reports are sent, the player's choice, read by QSettings"},
        {"statistics/reports.ini.lock", Folder::Data, Shape::RegularFile, User::Statistics,
         Touched::Writing, "QSettings' own lock file (QLockFile) of reports.ini"},
        {"statistics/reports.ini.<id>", Folder::Data, Shape::RegularFile, User::Statistics,
         Touched::Writing, "QSettings' temporary file of reports.ini (made new, O_EXCL)"},
        {"statistics/play-history.json", Folder::Data, Shape::RegularFile, User::Statistics,
         Touched::EveryLaunch, "the statistics plugin's play history"},
        {"statistics/play-history.json.<id>", Folder::Data, Shape::RegularFile,
         User::Statistics, Touched::Writing,
         "its temporary file (made new, O_EXCL), or the copy set aside as unreadable"},
        {"statistics/session-<id>", Folder::Data, Shape::RegularFile, User::Statistics,
         Touched::EveryLaunch,
         "the mark of a running session, its temporary file and its claimed copy"},
        {"statistics/session", Folder::Data, Shape::RegularFile, User::Statistics,
         Touched::EveryLaunch, "the single session mark of earlier versions, read and removed"},
        {"library.json", Folder::Data, Shape::RegularFile, User::MainWindow, Touched::EveryLaunch,
         "the sample window's games added by hand"},
        {"library.json.<id>", Folder::Data, Shape::RegularFile, User::MainWindow,
         Touched::Writing, "QSaveFile's temporary file of the library (made new, O_EXCL)"},
        {"running-games.json", Folder::Data, Shape::RegularFile, User::MainWindow,
         Touched::EveryLaunch, "the sample window's games still running"},
        {"running-games.json.<id>", Folder::Data, Shape::RegularFile, User::MainWindow,
         Touched::Writing, "QSaveFile's temporary file of that list (made new, O_EXCL)"},
        {"runtime", Folder::Cache, Shape::Folder, User::Runtime, Touched::FolderCheck,
         "the stand-in private runtime folder, looked for at every launch"},
        {"webcache", Folder::Cache, Shape::Folder, User::Runtime, Touched::EveryLaunch,
         "the web cache, removed at every primary start"},
    };
    return list;
}

bool usedHere(const Entry &entry)
{
    // The system is determined at run time. On anything but Windows the registry.lock row does not
    // count, so isListed() does not accept that name there.
    return entry.system == System::Every ||
           (entry.system == System::Windows &&
            QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows);
}

QString fileName(const Entry &entry, const QString &lockName, const QString &serverName, int n)
{
    // With n = 2, "logs/orvane.log.<n>" becomes "logs/orvane.log.2"; n has no effect on names
    // without "<n>". "<id>" stays in the result, as there is no argument for it.
    return QString::fromLatin1(entry.name)
        .replace(QLatin1String("<lock>"), lockName)
        .replace(QLatin1String("<server>"), serverName)
        .replace(QLatin1String("<n>"), QString::number(n));
}

bool isListed(Folder folder, const QString &relativeName, const QString &lockName,
              const QString &serverName)
{
    // Added to every pattern, so a listed name also counts with ".set-aside" or a numbered form
    // behind it: "library.json.set-aside" and "library.json.set-aside-2" both belong to
    // library.json.
    const QString setAside = QStringLiteral("(\\.set-aside(-[0-9]+)?)?");
    for (const Entry &entry : entries()) {
        // The folder is part of the identity: "webcache" is listed under Cache but not under Data.
        if (entry.folder != folder || !usedHere(entry))
            continue;
        // The added slash makes this match whole levels only: "logs" is accepted because of
        // "logs/orvane.log", but "log" is not.
        const QString name = QString::fromLatin1(entry.name);
        // The folders on the way, as "statistics" is to its files.
        if (name.startsWith(relativeName + QLatin1Char('/')))
            return true;
        // Escaping comes first so that the dots in a name match only dots and the expressions put
        // in below stay active. It also escapes "<" and ">", which is why the placeholders are
        // searched for in their escaped form.
        QString pattern = QRegularExpression::escape(name);
        // The lock name is text, not a pattern, so it is escaped as well; a dot in it would
        // otherwise match any character.
        pattern.replace(QRegularExpression::escape(QStringLiteral("<lock>")),
                        QRegularExpression::escape(lockName));
        pattern.replace(QRegularExpression::escape(QStringLiteral("<server>")),
                        QRegularExpression::escape(serverName));
        // Wider than the table's description of the log parts: any run of digits fits, so
        // "logs/orvane.log.12" is listed too.
        pattern.replace(QRegularExpression::escape(QStringLiteral("<n>")), QStringLiteral("[0-9]+"));
        // Needs at least one character and stays within one level: "library.json.x1" fits
        // "library.json.<id>", but "library.json." and "library.json.a/b" do not.
        pattern.replace(QRegularExpression::escape(QStringLiteral("<id>")), QStringLiteral("[^/]+"));
        // What a removed web cache held is the web engine's.
        if (entry.shape == Shape::Folder)
            pattern += QStringLiteral("(/.*)?");
        // Anchoring makes the pattern cover the whole name; without it "old-library.json" would
        // pass as library.json. For the folder row "webcache", the pattern accepts "webcache" and
        // "webcache/a/b" but not "webcache2".
        const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern + setAside));
        // Rows may overlap, as "registry.ini.new.lock" also fits "registry.ini.new.<id>". The
        // first match is enough, since only yes or no is returned.
        if (expression.match(relativeName).hasMatch())
            return true;
    }
    return false;
}

} // namespace LauncherFiles
