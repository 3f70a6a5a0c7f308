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

// Where a line's value starts, or -1: only "key=value" lines carry text
// escapes; a section, a comment and a key stay as they are.
int valueStart(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('[') || trimmed.startsWith(';') ||
        trimmed.startsWith('#'))
        return -1;
    const int equals = line.indexOf('=');
    if (equals < 0)
        return -1;
    // QSettings' own forms (@ByteArray, @Variant) are left to it.
    int start = equals + 1;
    while (start < line.size() && (line.at(start) == ' ' || line.at(start) == '\t'))
        ++start;
    return line.mid(start).startsWith('@') ? -1 : equals + 1;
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

QByteArray eachValue(const QByteArray &text, QByteArray (*change)(const QByteArray &))
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        const int start = valueStart(line);
        if (start >= 0)
            line = line.left(start) + change(line.mid(start));
    }
    return lines.join('\n');
}

} // namespace

namespace StoreText {

QByteArray forQSettings(const QByteArray &text)
{
    return eachValue(text, escapeValue);
}

QByteArray fromQSettings(const QByteArray &text)
{
    return eachValue(text, restoreValue);
}

} // namespace StoreText
