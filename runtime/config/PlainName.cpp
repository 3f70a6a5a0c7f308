/*
 * Tests whether a text can serve as one level of a path; the first check that fails supplies the
 * reason.
 */
#include "PlainName.h"

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

QString plainNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("empty");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("not a name");
    // Both separators are refused on every platform, so the verdict does not depend on the system.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("contains a path separator");
    if (hasControlCharacter(name))
        return QStringLiteral("contains a control character");
    return QString();
}
