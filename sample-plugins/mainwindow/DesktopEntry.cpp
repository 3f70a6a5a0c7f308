/*
 * Reads a desktop entry file, splits its command line into arguments and turns the result into a
 * Game. readDesktopEntry() first collects the raw keys of the main group, then unescapes the
 * values it needs, and calls splitExec() last, because expanding %i and %c needs the icon and the
 * name already set. An entry that fails on the way comes back with valid still false, though some
 * of its fields may be filled. tryExecMissing(), isLauncherEntry() and gameFromEntry() work on an
 * entry already read and do not open its file again.
 */
#include "DesktopEntry.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

namespace {

// The escapes every string value may carry: \s \n \t \r \\.
QString unescapeValue(const QString &value)
{
    QString result;
    result.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has no partner and is kept as an ordinary character.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            result.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            result.append(QLatin1Char(' '));
            break;
        case 'n':
            result.append(QLatin1Char('\n'));
            break;
        case 't':
            result.append(QLatin1Char('\t'));
            break;
        case 'r':
            result.append(QLatin1Char('\r'));
            break;
        case '\\':
            result.append(QLatin1Char('\\'));
            break;
        default: // not an escape: kept as written
            result.append(c);
            result.append(next);
        }
    }
    return result;
}

QStringList listValue(const QString &value)
{
    // Empty parts are skipped because such lists usually end in a semicolon: "Game;ArcadeGame;"
    // gives two items, not three.
    QStringList items = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString &item : items)
        item = item.trimmed();
    return items;
}

// The value for the user's language: Name[ll_CC], then Name[ll], then Name.
QString localised(const QHash<QString, QString> &keys, const QString &key,
                  const QString &localeName)
{
    // For "de_AT" this is "de", so the keys tried are Name[de_AT], Name[de] and Name. A locale
    // without an underscore gives the same variant twice, which does no harm.
    const QString language = localeName.section(QLatin1Char('_'), 0, 0);
    for (const QString &variant : {localeName, language}) {
        const auto found = keys.constFind(key + QLatin1Char('[') + variant + QLatin1Char(']'));
        if (!variant.isEmpty() && found != keys.constEnd())
            return unescapeValue(*found);
    }
    return unescapeValue(keys.value(key));
}

bool isTrue(const QString &value)
{
    return value.trimmed() == QLatin1String("true");
}

// What a field code outside quotes becomes; false for an unknown code.
bool expandFieldCode(QChar code, const DesktopEntry &entry, const QString &filePath,
                     QStringList *expansion)
{
    switch (code.unicode()) {
    case 'f':
    case 'F':
    case 'u':
    case 'U':
    case 'd':
    case 'D':
    case 'n':
    case 'N':
    case 'v':
    case 'm':
        return true; // no files or URLs to open; deprecated codes are dropped
    case 'i':
        // Without an icon the expansion stays empty and the code vanishes, so no --icon is left
        // without its value.
        if (!entry.icon.isEmpty())
            *expansion = QStringList{QStringLiteral("--icon"), entry.icon};
        return true;
    case 'c':
        *expansion = QStringList{entry.name};
        return true;
    case 'k':
        *expansion = QStringList{filePath};
        return true;
    default:
        return false;
    }
}

} // namespace

// Walks once through exec, which must already be unescaped. A blank outside quotes ends the
// current argument; blanks inside quotes belong to it. For example, foo "a b" %U gives the two
// arguments foo and a b, because %U expands to nothing. The caller's list is written only on
// success and stays untouched when the result is false.
bool splitExec(const QString &exec, const DesktopEntry &entry, const QString &filePath,
               QStringList *arguments)
{
    QStringList result;
    QString current;
    bool inWord = false; // current holds an argument, even an empty quoted one
    bool quoted = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                       QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                // Inside quotes a backslash escapes only a double quote, a backtick, a dollar sign
                // or another backslash; before any other character it stays in the argument.
                current.append(exec.at(++i));
            } else if (c == QLatin1Char('%')) {
                if (i + 1 < exec.size() && exec.at(i + 1) == QLatin1Char('%')) {
                    current.append(QLatin1Char('%'));
                    ++i;
                } else {
                    return false; // field codes must not stand inside quotes
                }
            } else {
                current.append(c);
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord)
                result.append(current);
            current.clear();
            inWord = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c == QLatin1Char('%')) {
            // A lone % at the end names no field code and makes the whole value unusable.
            if (i + 1 == exec.size())
                return false;
            const QChar code = exec.at(++i);
            if (code == QLatin1Char('%')) {
                current.append(code);
                inWord = true;
                continue;
            }
            QStringList expansion;
            if (!expandFieldCode(code, entry, filePath, &expansion))
                return false;
            if (expansion.size() == 1) {
                // A single value joins the argument it stands in and is not split at its blanks:
                // with the name Star Harbor, --title=%c becomes the one argument --title=Star
                // Harbor.
                current.append(expansion.first());
                inWord = true;
            } else if (expansion.size() > 1) {
                // Two values cannot join a word, so the argument begun before them is closed
                // first: foo%i gives foo, --icon and the icon.
                if (inWord)
                    result.append(current);
                result.append(expansion);
                current.clear();
                inWord = false;
            }
        } else {
            current.append(c);
            inWord = true;
        }
    }
    if (quoted)
        return false;
    if (inWord)
        result.append(current);
    // An Exec that is empty or holds nothing but dropped field codes names no program to start.
    if (result.isEmpty())
        return false;
    *arguments = result;
    return true;
}

DesktopEntry readDesktopEntry(const QString &filePath, const QString &localeName)
{
    DesktopEntry entry;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;

    QHash<QString, QString> keys;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    QTextStream stream(&file);
    // Desktop entries are UTF-8; without this the stream would decode them by the system locale's
    // codec.
    stream.setCodec("UTF-8");
    QString line;
    while (stream.readLineInto(&line)) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // Other groups, such as those for an entry's extra actions, have their own Name and Exec,
        // which must not mix with the main ones. A line without an equals sign, or with nothing
        // before it, is skipped too.
        if (!inMainGroup || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!keys.contains(key)) // the first of repeated keys counts
            keys.insert(key, line.mid(equals + 1).trimmed());
    }
    if (!sawMainGroup || keys.value(QStringLiteral("Type")) != QLatin1String("Application"))
        return entry;

    entry.name = localised(keys, QStringLiteral("Name"), localeName);
    entry.comment = localised(keys, QStringLiteral("Comment"), localeName);
    entry.icon = localised(keys, QStringLiteral("Icon"), localeName);
    entry.tryExec = unescapeValue(keys.value(QStringLiteral("TryExec")));
    entry.path = unescapeValue(keys.value(QStringLiteral("Path")));
    entry.categories = listValue(keys.value(QStringLiteral("Categories")));
    entry.hidden = isTrue(keys.value(QStringLiteral("Hidden")));
    entry.noDisplay = isTrue(keys.value(QStringLiteral("NoDisplay")));
    // Exec is decoded in two layers: "cost\\$5" in the file becomes "cost\$5" through
    // unescapeValue() and cost$5 through splitExec(). With an empty name the split is not even
    // tried, and command stays empty.
    entry.valid =
        !entry.name.isEmpty() && splitExec(unescapeValue(keys.value(QStringLiteral("Exec"))), entry,
                                           filePath, &entry.command);
    return entry;
}

bool tryExecMissing(const DesktopEntry &entry)
{
    if (entry.tryExec.isEmpty())
        return false;
    // An absolute path must itself be executable; anything else is looked up on the search path.
    if (QFileInfo(entry.tryExec).isAbsolute())
        return !QFileInfo(entry.tryExec).isExecutable();
    return QStandardPaths::findExecutable(entry.tryExec).isEmpty();
}

bool isLauncherEntry(const QString &desktopFileId, const DesktopEntry &entry)
{
    // The ID alone is enough here, whatever the entry's command starts.
    if (desktopFileId == QLatin1String("orvane.desktop"))
        return true;
    // value(0) gives an empty string for an entry without a command, where first() would need a
    // list that is not empty.
    const QString program = entry.command.value(0);
    const QString found =
        QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    // Canonical paths resolve symbolic links, so an Exec that reaches this program through a link
    // is recognised too. They are empty for a file that does not exist, hence the check that self
    // is not empty before the two are compared.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return !found.isEmpty() && !self.isEmpty() && QFileInfo(found).canonicalFilePath() == self;
}

Game gameFromEntry(const QString &desktopFileId, const DesktopEntry &entry)
{
    // cover and addedByHand keep their defaults, which marks the game as found and not added by
    // hand.
    Game game;
    game.id = desktopFileId;
    game.name = entry.name;
    game.description = entry.comment;
    game.program = entry.command.value(0);
    game.arguments = entry.command.mid(1);
    game.workingDirectory = entry.path;
    game.icon = entry.icon;
    game.categories = entry.categories;
    return game;
}
