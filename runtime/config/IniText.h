#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One meaningful line of an INI text; blank and comment lines (";" or "#")
// are left out. Lines are read one by one, so a broken line costs only itself.
struct IniLine
{
    enum Kind { Section, Entry, Invalid };

    Kind kind = Invalid;
    int number = 0;  // 1-based line number
    QString section; // Section: the name between the brackets
    QString key;     // Entry: the text before the first "=", trimmed
    QString value;   // Entry: the text after it, trimmed
    QString text;    // the whole line as written, trimmed
    QString problem; // Invalid: why the line cannot be read
};

// Splits UTF-8 INI text (a leading byte-order mark, "\r\n" endings and a
// missing last line break are fine) into its lines.
QList<IniLine> splitIniText(const QByteArray &text);

// A value's text as written: surrounding double quotes are dropped, nothing
// else is interpreted (a comma is part of the text, not a list separator).
QString unquotedIniValue(const QString &value);
