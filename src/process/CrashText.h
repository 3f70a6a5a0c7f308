#pragma once

#include <cstddef>
#include <cstring>

// Text a crash handler writes, in a fixed buffer: making it allocates
// nothing and calls nothing that is not async-signal-safe. Cut at its
// capacity, but never inside a character or an escape. Sized per use: the
// handler may run on a small alternate stack.
template <std::size_t Capacity>
class Text
{
public:
    void add(const char *text) { add(text, std::strlen(text)); }
    void add(const char *text, std::size_t length)
    {
        if (length > sizeof(m_buffer) - m_size)
            length = sizeof(m_buffer) - m_size;
        std::memcpy(m_buffer + m_size, text, length);
        m_size += length;
    }
    void addNumber(unsigned long long value, unsigned base = 10, int minDigits = 1)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && count < int(sizeof(digits)));
        while (count < minDigits && count < int(sizeof(digits)))
            digits[count++] = '0';
        while (count > 0)
            add(&digits[--count], 1);
    }
    // A JSON string of at most `budget` bytes, quotes included, whatever the
    // bytes: control characters escaped, bytes that are no UTF-8 written as
    // the Latin-1 characters they would be, and a cut marked with "...".
    void addJsonString(const char *text, std::size_t budget)
    {
        constexpr std::size_t reserve = 4; // the cut mark and the closing quote
        if (budget < reserve + 2 || budget > room())
            budget = room();
        const std::size_t limit = m_size + budget - reserve;
        add("\"");
        while (*text) {
            char piece[12];
            std::size_t length = 0;
            const std::size_t taken = jsonPiece(text, piece, &length);
            if (m_size + length > limit) {
                add("...");
                break;
            }
            add(piece, length);
            text += taken;
        }
        add("\"");
    }
    // Text for the log: one line, at most `budget` bytes, no control characters.
    void addPlain(const char *text, std::size_t budget)
    {
        const std::size_t limit = m_size + (budget < room() ? budget : room());
        for (; *text && m_size < limit; ++text) {
            const unsigned char c = static_cast<unsigned char>(*text);
            add(c < 0x20 ? " " : text, 1);
        }
    }
    std::size_t room() const { return sizeof(m_buffer) - m_size; }
    const char *data() const { return m_buffer; }
    std::size_t size() const { return m_size; }

private:
    // Length of the well-formed UTF-8 sequence at text, 0 when there is none.
    static std::size_t utf8Length(const unsigned char *text)
    {
        const unsigned char c = text[0];
        std::size_t length = 0;
        unsigned min = 0;
        unsigned value = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            value = c & 0x1f;
            min = 0x80;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            value = c & 0x0f;
            min = 0x800;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            value = c & 0x07;
            min = 0x10000;
        } else {
            return 0;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if ((text[i] & 0xc0) != 0x80)
                return 0;
            value = (value << 6) | (text[i] & 0x3f);
        }
        if (value < min || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return 0;
        return length;
    }
    // The JSON for the character at text; how many bytes of text it took.
    static std::size_t jsonPiece(const char *text, char *piece, std::size_t *length)
    {
        const auto *bytes = reinterpret_cast<const unsigned char *>(text);
        const unsigned char c = bytes[0];
        const char *hex = "0123456789abcdef";
        if (c == '"' || c == '\\') {
            piece[0] = '\\';
            piece[1] = char(c);
            *length = 2;
            return 1;
        }
        if (c < 0x20 || c == 0x7f) {
            std::memcpy(piece, "\\u00", 4);
            piece[4] = hex[c >> 4];
            piece[5] = hex[c & 0xf];
            *length = 6;
            return 1;
        }
        if (c < 0x80) {
            piece[0] = char(c);
            *length = 1;
            return 1;
        }
        const std::size_t sequence = utf8Length(bytes);
        if (sequence > 0) {
            std::memcpy(piece, text, sequence);
            *length = sequence;
            return sequence;
        }
        // A byte that is no UTF-8: the Latin-1 character, escaped.
        std::memcpy(piece, "\\u00", 4);
        piece[4] = hex[c >> 4];
        piece[5] = hex[c & 0xf];
        *length = 6;
        return 1;
    }

    char m_buffer[Capacity];
    std::size_t m_size = 0;
};
