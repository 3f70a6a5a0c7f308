/*
 * Maps the category names found in desktop entries to labels for the player, and lists categories
 * in the order of those labels. One table, labels(), serves all of it: of() keeps only categories
 * it contains, known() returns its keys and label() looks up the text. The lists hold the
 * untranslated names, so callers pass each one through label() before showing it.
 */
#include "GameCategories.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>

namespace GameCategories {

namespace {

const QHash<QString, const char *> &labels()
{
    // Built once, on the first call, and holds only marked source texts; label() translates them
    // at each call, so the table does not fix a language.
    static const QHash<QString, const char *> known{
        {QStringLiteral("ActionGame"), QT_TRANSLATE_NOOP("GameCategories", "Action")},
        {QStringLiteral("AdventureGame"), QT_TRANSLATE_NOOP("GameCategories", "Adventure")},
        {QStringLiteral("ArcadeGame"), QT_TRANSLATE_NOOP("GameCategories", "Arcade")},
        {QStringLiteral("BoardGame"), QT_TRANSLATE_NOOP("GameCategories", "Board")},
        {QStringLiteral("BlocksGame"), QT_TRANSLATE_NOOP("GameCategories", "Blocks")},
        {QStringLiteral("CardGame"), QT_TRANSLATE_NOOP("GameCategories", "Card")},
        {QStringLiteral("Emulator"), QT_TRANSLATE_NOOP("GameCategories", "Emulator")},
        {QStringLiteral("KidsGame"), QT_TRANSLATE_NOOP("GameCategories", "Kids")},
        {QStringLiteral("LogicGame"), QT_TRANSLATE_NOOP("GameCategories", "Logic")},
        {QStringLiteral("RolePlaying"), QT_TRANSLATE_NOOP("GameCategories", "Role-playing")},
        {QStringLiteral("Shooter"), QT_TRANSLATE_NOOP("GameCategories", "Shooter")},
        {QStringLiteral("Simulation"), QT_TRANSLATE_NOOP("GameCategories", "Simulation")},
        {QStringLiteral("SportsGame"), QT_TRANSLATE_NOOP("GameCategories", "Sports")},
        {QStringLiteral("StrategyGame"), QT_TRANSLATE_NOOP("GameCategories", "Strategy")},
    };
    return known;
}

void sortByLabel(QStringList *categories)
{
    std::sort(categories->begin(), categories->end(), [](const QString &a, const QString &b) {
        // Compares the translated labels, so the order can differ from one language to another.
        return label(a).localeAwareCompare(label(b)) < 0;
    });
}

} // namespace

QStringList of(const QList<Game> &games)
{
    QStringList found;
    for (const Game &game : games) {
        for (const QString &category : game.categories) {
            // Main categories such as Game are not in the table and drop out here, as do kinds an
            // earlier game already gave.
            if (labels().contains(category) && !found.contains(category))
                found.append(category);
        }
    }
    sortByLabel(&found);
    return found;
}

QStringList known()
{
    // A QHash returns its keys in no dependable order, so the sort below is what makes the list
    // stable.
    QStringList all = labels().keys();
    sortByLabel(&all);
    return all;
}

QString label(const QString &category)
{
    const auto known = labels().constFind(category);
    // A category outside the table is shown under its own name.
    return known == labels().constEnd() ? category
                                        : QCoreApplication::translate("GameCategories", *known);
}

} // namespace GameCategories
