#pragma once

#include <QString>

// Names from configuration that become one level of a path (a file in the
// private runtime folder, a group of the store) must not reach past it.
bool hasControlCharacter(const QString &text);
// Empty when name is a plain name of one level: not "." or "..", no
// separators, no control characters; else what is wrong with it.
QString plainNameProblem(const QString &name);
inline bool isPlainName(const QString &name)
{
    return plainNameProblem(name).isEmpty();
}
