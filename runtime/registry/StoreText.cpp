#include "StoreText.h"

#include <QList>

namespace {

// The code units standing for the bytes 0x80..0xff.
constexpr uint ByteEscape = 0xdc00;

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint hexValue(char c)
{
    return c <= '9' ? uint(c - '0') : uint((c | 0x20) - 'a' + 10);
}

QByteArray hexEscape(uint value)
{
    return "\\x" + QByteArray::number(value, 16);
}

// A line's parts: the section's name or the key, then the value. In a
// comment, a line without "=" (the rest of a quoted value) and a value in
// QSettings' own forms (@ByteArray, @Variant), nothing is escaped.
struct Parts
{
    int nameStart = 0;
    int nameEnd = 0; // nothing to escape when nameEnd == nameStart
    int valueStart = -1;
};

Parts partsOf(const QByteArray &line)
{
    Parts parts;
    const QByteArray trimmed = line.trimmed();
    if (trimmed.startsWith('[')) {
        parts.nameEnd = line.size();
        return parts;
    }
    if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#'))
        return parts;
    const int equals = line.indexOf('=');
    if (equals < 0)
        return parts;
    parts.nameEnd = equals;
    int start = equals + 1;
    while (start < line.size() && (line.at(start) == ' ' || line.at(start) == '\t'))
        ++start;
    if (!line.mid(start).startsWith('@'))
        parts.valueStart = equals + 1;
    return parts;
}

// In names QSettings reads "%UXXXX" as one code unit and writes every unit
// past U+00FF so, in upper case.
QByteArray escapeName(const QByteArray &name)
{
    QByteArray out;
    for (const char c : name) {
        if (uchar(c) >= 0x80)
            out += "%U" + QByteArray::number(ByteEscape | uchar(c), 16).toUpper();
        else
            out += c;
    }
    return out;
}

QByteArray restoreName(const QByteArray &name)
{
    QByteArray out;
    for (int i = 0; i < name.size();) {
        const QByteArray unit = name.mid(i + 2, 4);
        bool isNumber = false;
        const uint code = unit.toUInt(&isNumber, 16);
        if (name.at(i) == '%' && i + 6 <= name.size() && name.at(i + 1) == 'U' && isNumber &&
            unit == unit.toUpper() && code >= (ByteEscape | 0x80) &&
            code <= (ByteEscape | 0xff)) {
            out += char(code & 0xff);
            i += 6;
        } else {
            out += name.at(i++);
        }
    }
    return out;
}

QByteArray escapeValue(const QByteArray &value)
{
    QByteArray out;
    bool afterEscape = false;
    for (const char c : value) {
        const uchar byte = uchar(c);
        if (byte >= 0x80) {
            out += hexEscape(ByteEscape | byte);
            afterEscape = true;
        } else if (afterEscape && isHexDigit(c)) {
            // QSettings reads every hex digit after "\x": end the escape as
            // QSettings itself does, by escaping the digit too.
            out += hexEscape(byte);
        } else {
            out += c;
            afterEscape = false;
        }
    }
    return out;
}

QByteArray restoreValue(const QByteArray &value)
{
    QByteArray out;
    bool afterByte = false;
    for (int i = 0; i < value.size();) {
        const char c = value.at(i);
        if (c != '\\' || i + 1 >= value.size()) {
            out += c;
            afterByte = false;
            ++i;
            continue;
        }
        if (value.at(i + 1) != 'x') {
            out += value.mid(i, 2); // another escape, an escaped backslash included
            afterByte = false;
            i += 2;
            continue;
        }
        int end = i + 2;
        uint code = 0;
        while (end < value.size() && isHexDigit(value.at(end)) && code <= 0xffff)
            code = code * 16 + hexValue(value.at(end++));
        if (code >= (ByteEscape | 0x80) && code <= (ByteEscape | 0xff)) {
            out += char(code & 0xff);
            afterByte = true;
        } else if (afterByte && code < 0x80 && isHexDigit(char(code))) {
            out += char(code); // the digit QSettings escaped after a byte
        } else {
            out += value.mid(i, end - i);
            afterByte = false;
        }
        i = end;
    }
    return out;
}

using Change = QByteArray (*)(const QByteArray &);

QByteArray eachPart(const QByteArray &text, Change name, Change value)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        const Parts parts = partsOf(line);
        const QByteArray tail = parts.valueStart >= 0 ? value(line.mid(parts.valueStart))
                                                      : line.mid(parts.nameEnd);
        line = line.left(parts.nameStart) +
               name(line.mid(parts.nameStart, parts.nameEnd - parts.nameStart)) +
               line.mid(parts.nameEnd, qMax(0, parts.valueStart - parts.nameEnd)) + tail;
    }
    return lines.join('\n');
}

} // namespace

namespace StoreText {

QByteArray forQSettings(const QByteArray &text)
{
    return eachPart(text, escapeName, escapeValue);
}

QByteArray fromQSettings(const QByteArray &text)
{
    return eachPart(text, restoreName, restoreValue);
}

} // namespace StoreText
