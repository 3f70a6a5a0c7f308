/*
 * Holds a QSettings-style INI text in memory as an ordered list of sections, each with its
 * entries, and reads, changes and writes it back. Values stay in their escaped form: parse stores
 * them as found, value decodes one on demand, and setValue encodes before it compares or stores.
 * An entry nobody changes therefore keeps its value text in toText. The escaping and unescaping
 * helpers are pairs, so a change to one side needs the matching change on the other.
 */
#include "RegistryFile.h"

#include "IniText.h"

#include <QStringList>

#include <algorithm>

namespace {

bool isPlainKeyCharacter(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// Letters, digits, '-', '_' and '.' stay as they are; other characters become %XX, or %UXXXX from
// 256 up. A blank gives %20 and U+0416 gives %U0416.
QByteArray escapedName(const QString &name)
{
    QByteArray out;
    for (const QChar ch : name) {
        const ushort c = ch.unicode();
        if (isPlainKeyCharacter(c))
            out += char(c);
        else if (c == '/')
            out += '\\';
        else if (c < 256)
            out += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        else
            out += "%U" + QByteArray::number(c, 16).toUpper().rightJustified(4, '0');
    }
    return out;
}

QString unescapedName(const QString &text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('%')) {
            const bool wide = text.midRef(i + 1, 1) == QLatin1String("U");
            const int digits = wide ? 4 : 2;
            bool ok = false;
            const uint code = text.mid(i + 1 + (wide ? 1 : 0), digits).toUInt(&ok, 16);
            // A '%' without valid hex digits after it is kept as plain text. For %U0416 the index
            // moves on by 5 here and by 1 in the loop, past all six characters.
            if (ok) {
                out += QChar(ushort(code));
                i += digits + (wide ? 1 : 0);
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    // Callers test for a negative result to learn that the character is no hex digit.
    return -1;
}

// QSettings' INI escaping of a text value (no codec: non-ASCII as \x escapes).
QByteArray escapedValue(const QString &text)
{
    QByteArray out;
    bool needsQuotes = false;
    bool escapeNextIfHexDigit = false;
    // A leading '@' marks special values in this format, so a text that starts with one gets a
    // second; variantFromText takes it off again.
    const QString value = text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    for (const QChar ch : value) {
        const ushort c = ch.unicode();
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        // The reader takes as many hex digits after \x as it finds, so a digit that follows an
        // escape must be escaped too. U+00E9 and then "a" become \xe9\x61; a bare "a" would be
        // read as part of the number. The flag stays set, so a further digit is treated the same
        // way.
        if (escapeNextIfHexDigit && hexValue(ch) >= 0) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (c) {
        case '\0':
            out += "\\0";
            // An octal digit after \0 would be read as part of that escape.
            escapeNextIfHexDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F || c >= 0x7F) {
                out += "\\x" + QByteArray::number(c, 16);
                escapeNextIfHexDigit = true;
            } else {
                out += char(c);
            }
        }
    }
    // Without quotes the reader would end the value at ';', split it at ',' and drop blanks at
    // either end.
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

// The reverse: quotes, escapes, and a comma outside quotes starting a new
// list item, as QSettings reads them.
QStringList unescapedValue(const QString &text)
{
    QStringList items;
    QString current;
    int kept = 0; // length of current up to its last quoted character
    bool inQuotes = false;
    // Trailing blanks are cut only back to kept, so those that were quoted or escaped survive: the
    // text a, "b " gives the items "a" and "b " with its blank.
    const auto endItem = [&] {
        int end = current.size();
        while (end > kept && current.at(end - 1).isSpace())
            --end;
        items.append(current.left(end));
        current.clear();
        kept = 0;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            kept = current.size();
            continue;
        }
        if (!inQuotes) {
            if (c == QLatin1Char(','))
                endItem();
            if (c == QLatin1Char(';'))
                break; // the rest of the line is a comment
            // The comma itself is not part of an item, and unquoted blanks before an item's first
            // character are dropped.
            if (c == QLatin1Char(',') || (c.isSpace() && current.isEmpty()))
                continue;
        }
        // A backslash at the very end has nothing to escape and is kept as a plain character.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar e = text.at(++i);
            static const QString simple = QStringLiteral("abfnrtv");
            // Both strings must keep the same order, since the position in one picks the code from
            // the other: 'n' is at index 3, and so is the line feed.
            static const QString simpleCodes = QStringLiteral("\a\b\f\n\r\t\v");
            if (simple.contains(e)) {
                current += simpleCodes.at(simple.indexOf(e));
            } else if (e == QLatin1Char('x')) {
                uint code = 0;
                while (i + 1 < text.size() && hexValue(text.at(i + 1)) >= 0)
                    code = code * 16 + uint(hexValue(text.at(++i)));
                // Only the low 16 bits of a longer number are kept.
                current += QChar(ushort(code));
            } else if (e >= QLatin1Char('0') && e <= QLatin1Char('7')) {
                // This branch also reads the \0 that escapedValue writes.
                uint code = uint(e.unicode() - '0');
                while (i + 1 < text.size() && text.at(i + 1) >= QLatin1Char('0') &&
                       text.at(i + 1) <= QLatin1Char('7'))
                    code = code * 8 + uint(text.at(++i).unicode() - '0');
                current += QChar(ushort(code));
            } else {
                current += e; // \" \\ \' \? and anything else stand for themselves
            }
            kept = current.size();
        } else {
            current += c;
            if (inQuotes)
                kept = current.size();
        }
    }
    endItem();
    return items;
}

QVariant variantFromText(const QString &text)
{
    // Drops the '@' that escapedValue added: "@@x" becomes "@x". Other texts starting with '@' are
    // returned as they are, apart from the invalid marker below.
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    if (text == QLatin1String("@Invalid()"))
        return QVariant();
    return text;
}

QPair<QString, QString> splitKey(const QString &key)
{
    const int slash = key.lastIndexOf(QLatin1Char('/'));
    // A key without a slash belongs to the section with the empty name, which the file calls
    // General.
    if (slash < 0)
        return {QString(), key};
    return {key.left(slash), key.mid(slash + 1)};
}

} // namespace

RegistryFile RegistryFile::parse(const QByteArray &text)
{
    RegistryFile file;
    // The unnamed section comes first so that last() below is valid even for entries ahead of any
    // header.
    file.m_sections.append(Section());
    for (const IniLine &line : splitIniText(text)) {
        switch (line.kind) {
        case IniLine::Invalid:
            // An unreadable line only sets the flag; the lines after it are still parsed.
            file.m_damaged = true;
            break;
        case IniLine::Section: {
            const QString name = unescapedName(line.section);
            // A repeated header makes a second section of the same name, not a merged one, which
            // is why find looks through all sections.
            file.m_sections.append(
                Section{name == QLatin1String("General") ? QString() : name, {}});
            break;
        }
        case IniLine::Entry:
            file.m_sections.last().entries.append(
                Entry{unescapedName(line.key).replace(QLatin1Char('\\'), QLatin1Char('/')),
                      line.value.toUtf8()});
            break;
        }
    }
    return file;
}

RegistryFile::Entry *RegistryFile::find(const QString &section, const QString &key)
{
    return const_cast<Entry *>(static_cast<const RegistryFile *>(this)->find(section, key));
}

const RegistryFile::Entry *RegistryFile::find(const QString &section, const QString &key) const
{
    // The last of repeated entries wins, as when QSettings reads them.
    for (int s = m_sections.size() - 1; s >= 0; --s) {
        if (m_sections.at(s).name != section)
            continue;
        const QList<Entry> &entries = m_sections.at(s).entries;
        for (int e = entries.size() - 1; e >= 0; --e) {
            if (entries.at(e).key == key)
                return &entries.at(e);
        }
    }
    return nullptr;
}

// Gives an invalid QVariant for a missing key, a string list when the stored text has a comma
// outside quotes, and otherwise a single text. Numbers and booleans come back as text too.
QVariant RegistryFile::value(const QString &key) const
{
    const QPair<QString, QString> parts = splitKey(key);
    const Entry *entry = find(parts.first, parts.second);
    if (!entry)
        return QVariant();
    const QStringList items = unescapedValue(QString::fromUtf8(entry->value));
    if (items.size() == 1)
        return variantFromText(items.first());
    // There are at least two items here, as unescapedValue returns at least one.
    return items;
}

// Returns true only when the stored text changed, so a caller can tell whether there is anything
// to write.
bool RegistryFile::setValue(const QString &key, const QVariant &value)
{
    const QByteArray text = escapedValue(
        value.userType() == QMetaType::Bool ? QString::fromLatin1(value.toBool() ? "true" : "false")
                                            : value.toString());
    const QPair<QString, QString> parts = splitKey(key);
    if (Entry *entry = find(parts.first, parts.second)) {
        // The escaped forms are compared, so a value stored with needless quotes counts as changed
        // even if it decodes to the same text.
        if (entry->value == text)
            return false;
        entry->value = text;
        return true;
    }
    auto section = std::find_if(m_sections.begin(), m_sections.end(),
                                [&](const Section &s) { return s.name == parts.first; });
    if (section == m_sections.end()) {
        m_sections.append(Section{parts.first, {}});
        // Appending may move the list's storage, so the iterator is taken anew.
        section = m_sections.end() - 1;
    }
    section->entries.append(Entry{parts.second, text});
    return true;
}

// Sections and entries come out in their stored order, repeated ones included, with one blank line
// between sections. Sections without entries are left out, such as the unnamed one parse puts
// first when nothing was added to it.
QByteArray RegistryFile::toText() const
{
    QByteArray out;
    for (const Section &section : m_sections) {
        if (section.entries.isEmpty())
            continue;
        if (!out.isEmpty())
            out += '\n';
        out += '[' + (section.name.isEmpty() ? QByteArray("General") : escapedName(section.name)) +
               "]\n";
        for (const Entry &entry : section.entries)
            out += escapedName(entry.key) + '=' + entry.value + '\n';
    }
    return out;
}
