#include "olauncher/CredentialMask.h"

#include "HexDigit.h"
#include "SecretNames.h"

#include <QVector>

#include <string>

// One pass from left to right over the text as "logical characters": a
// percent escape, however often encoded ("%3D", "%253D"), reads as the
// character it stands for, together with its depth (how often it was
// encoded) and the stretch of the text it spans. Structure is recognised on
// the logical characters, so a name, a separator or a link hidden behind
// escapes is seen; what is replaced is always a stretch of the text as
// given, so the rest shows exactly as written. Each character is looked at a
// bounded number of times: masking is linear in the text.

namespace {

const QString Mask = QStringLiteral("***");

// A chain of "%25" escapes deeper than this is read as plain text.
constexpr int MaxDepth = 8;

struct Span
{
    int start;
    int end;
};

struct Logical
{
    ushort c = 0; // 0 only past the end; non-ASCII escapes read as 0x80
    int end = 0;  // where the next logical character starts
    int depth = 0;
};

bool isNameChar(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.';
}

bool isBlank(ushort c)
{
    return c == ' ' || c == '\t';
}

bool isLineEnd(ushort c)
{
    return c == '\n' || c == '\r';
}

bool isQuote(ushort c)
{
    return c == '"' || c == '\'';
}

class Masker
{
public:
    explicit Masker(const QString &text)
        : m_s(reinterpret_cast<const ushort *>(text.constData()))
        , m_n(text.size())
    {}

    QVector<Span> run();
    // The text from start to end as logical characters.
    QString decoded(int start, int end) const;
    // A name from start to end, decoded, judged.
    bool isSecret(int start, int end, bool asParameter) const;

private:
    Logical at(int i) const;
    ushort charAt(int i) const { return at(i).c; }
    int skipBlanks(int i) const;

    // Each returns where scanning goes on.
    int onSeparator(int nameStart, int nameEnd, bool jsonMember, int sepAt);
    int onScheme(int nameStart, int nameEnd, int colonAt);
    int onOptionEnd(int nameEnd);
    // The end of a value that starts at `start`, its separator at `depth`.
    int unquotedValueEnd(int start, int depth, bool inJson) const;
    bool startsNamedItem(int i, int depth) const;
    bool quoteCloses(int afterQuote, int depth) const;
    // A run of backslashes and a quote at i: its end, or -1 with *runEnd
    // past the backslashes, where looking for a quote goes on.
    int quoteAt(int i, int *backslashes, ushort *quote, int *runEnd = nullptr) const;
    int noteQuote(int i);
    // The closing quote of a quoted value, or -1 when the quote that
    // matches is followed by more of the value ('x'y).
    int quotedValueEnd(int afterOpen, int backslashes, ushort quote, int depth) const;
    int lastAtOfAuthority(int start, int depth) const;
    void maskValue(int start, int end);
    void maybeMaskJwt(int start, int end);

    const ushort *m_s;
    int m_n;
    QVector<Span> m_spans;
    // The quote that ended just before the current name, as (end, backslashes, char).
    int m_lastQuoteEnd = -1;
    int m_lastQuoteBackslashes = 0;
    ushort m_lastQuote = 0;
};

Logical Masker::at(int i) const
{
    Logical l;
    if (i >= m_n)
        return l;
    // A NUL in the text is no end: it reads as another control character.
    l.c = m_s[i] ? m_s[i] : ushort(1);
    l.end = i + 1;
    if (l.c != '%')
        return l;
    // "%XX" is one escape; in "%25XX" the '%' it stands for escapes "XX"
    // once more, and so on.
    int percentAt = i;
    int value = '%';
    while (value == '%' && l.depth < MaxDepth && percentAt + 2 < m_n) {
        const int high = hexDigitValue(m_s[percentAt + 1]);
        const int low = hexDigitValue(m_s[percentAt + 2]);
        if (high < 0 || low < 0)
            break;
        value = high * 16 + low;
        ++l.depth;
        l.end = percentAt + 3;
        percentAt = l.end - 1;
    }
    l.c = value == 0 ? ushort(1) : value < 0x80 ? ushort(value) : ushort(0x80);
    return l;
}

int Masker::skipBlanks(int i) const
{
    for (Logical l = at(i); isBlank(l.c); l = at(i))
        i = l.end;
    return i;
}

bool Masker::isSecret(int start, int end, bool asParameter) const
{
    thread_local std::string name;
    name.clear();
    for (int i = start; i < end;) {
        const Logical l = at(i);
        name.push_back(char(l.c));
        i = l.end;
    }
    return isSecretName(name, asParameter);
}

QString Masker::decoded(int start, int end) const
{
    QString name;
    int i = start;
    while (i < end) {
        const Logical l = at(i);
        name += QChar(l.c);
        i = l.end;
    }
    return name;
}

void Masker::maskValue(int start, int end)
{
    // An authorisation scheme stays readable: "Bearer ***".
    int i = start;
    QString word;
    while (i < end && word.size() < 24) {
        const Logical l = at(i);
        if (!isNameChar(l.c))
            break;
        word += QChar(l.c);
        i = l.end;
    }
    if (i < end && isBlank(at(i).c) && isAuthorizationScheme(word)) {
        const int afterBlank = skipBlanks(i);
        if (afterBlank < end)
            start = afterBlank;
    }
    if (start >= end)
        return;
    if (!m_spans.isEmpty() && m_spans.last().end > start) {
        m_spans.last().end = qMax(m_spans.last().end, end);
        return;
    }
    m_spans.append({start, end});
}

// "&name=", ";name=", " name=" and the like start the next item.
bool Masker::startsNamedItem(int i, int depth) const
{
    const Logical delimiter = at(i);
    if (delimiter.depth > depth)
        return false;
    if (delimiter.c != '&' && delimiter.c != ';' && delimiter.c != ',' && delimiter.c != '#' &&
        !isBlank(delimiter.c))
        return false;
    int j = isBlank(delimiter.c) ? delimiter.end : skipBlanks(delimiter.end);
    int length = 0;
    Logical l = at(j);
    while (isNameChar(l.c)) {
        ++length;
        j = l.end;
        l = at(j);
    }
    return length > 0 && l.c == '=' && l.depth <= depth;
}

// A quote ends an unquoted value only where text may end: at the end, before
// a blank or a separator.
bool Masker::quoteCloses(int afterQuote, int depth) const
{
    const Logical next = at(afterQuote);
    if (next.c == 0 || isLineEnd(next.c) || isBlank(next.c))
        return true;
    return next.depth <= depth &&
           (next.c == ',' || next.c == ';' || next.c == '&' || next.c == ')' || next.c == ']' ||
            next.c == '}' || next.c == '>' || next.c == '\\' || isQuote(next.c));
}

int Masker::quoteAt(int i, int *backslashes, ushort *quote, int *runEnd) const
{
    int count = 0;
    int end = i;
    Logical l = at(i);
    while (l.c == '\\') {
        ++count;
        end = l.end;
        l = at(l.end);
    }
    if (runEnd)
        *runEnd = qMax(end, at(i).end);
    if (!isQuote(l.c))
        return -1;
    *backslashes = count;
    *quote = l.c;
    return l.end;
}

// Remembers the quote at i, which a name right after it is enclosed by.
int Masker::noteQuote(int i)
{
    int backslashes = 0;
    ushort quote = 0;
    int runEnd = 0;
    const int afterQuote = quoteAt(i, &backslashes, &quote, &runEnd);
    if (afterQuote < 0)
        return runEnd;
    m_lastQuoteEnd = afterQuote;
    m_lastQuoteBackslashes = backslashes;
    m_lastQuote = quote;
    return afterQuote;
}

int Masker::unquotedValueEnd(int start, int depth, bool inJson) const
{
    int i = start;
    while (i < m_n) {
        const Logical l = at(i);
        if (l.depth <= depth) {
            // The " ; " that joins the arguments of a logged command line.
            if (l.depth == 0 && l.c == ' ' && i + 2 < m_n && m_s[i + 1] == ';' &&
                m_s[i + 2] == ' ')
                return i;
            if (isLineEnd(l.c) || startsNamedItem(i, depth))
                return i;
            if (inJson && (l.c == ',' || l.c == '}' || l.c == ']'))
                return i;
        }
        if (l.c == '\\' || isQuote(l.c)) {
            int backslashes = 0;
            ushort quote = 0;
            int runEnd = 0;
            const int afterQuote = quoteAt(i, &backslashes, &quote, &runEnd);
            if (afterQuote >= 0 && at(i).depth <= depth && quoteCloses(afterQuote, depth))
                return i;
            i = afterQuote >= 0 ? afterQuote : runEnd;
            continue;
        }
        i = l.end;
    }
    return m_n;
}

int Masker::quotedValueEnd(int afterOpen, int backslashes, ushort quote, int depth) const
{
    int i = afterOpen;
    while (i < m_n) {
        const Logical l = at(i);
        if (isLineEnd(l.c) && l.depth == 0)
            return i;
        if (l.c == '\\' || l.c == quote) {
            int count = 0;
            ushort found = 0;
            int runEnd = 0;
            const int afterQuote = quoteAt(i, &count, &found, &runEnd);
            if (afterQuote >= 0 && found == quote && count == backslashes &&
                at(i).depth == depth)
                return quoteCloses(afterQuote, depth) ? i : -1;
            i = afterQuote >= 0 ? afterQuote : runEnd;
            continue;
        }
        i = l.end;
    }
    return m_n;
}

int Masker::onSeparator(int nameStart, int nameEnd, bool jsonMember, int sepAt)
{
    const Logical separator = at(sepAt);
    if (!isSecret(nameStart, nameEnd, separator.c == '='))
        return separator.end;
    const int valueStart = skipBlanks(separator.end);
    int backslashes = 0;
    ushort quote = 0;
    const int afterOpen = quoteAt(valueStart, &backslashes, &quote);
    // An escaped quote ("%27") at a depth below the separator's is the
    // value's own character, not its opening.
    if (afterOpen >= 0 && at(valueStart).depth <= separator.depth) {
        const int end = quotedValueEnd(afterOpen, backslashes, quote, at(valueStart).depth);
        if (end >= 0) {
            maskValue(afterOpen, end);
            return end;
        }
        // A quote inside the value ('x'y), not around it: read it unquoted.
    }
    const int end = unquotedValueEnd(valueStart, separator.depth, jsonMember);
    maskValue(valueStart, end);
    return end;
}

// Past "scheme://": the authority ends at the path or query. A decoded
// user info may hold '#' or '\\', so neither ends it; a blank or a quote does.
int Masker::lastAtOfAuthority(int start, int depth) const
{
    int i = start;
    int lastAt = -1;
    while (i < m_n) {
        const Logical l = at(i);
        if (l.c == 0)
            break;
        // Escaped deeper than the link itself, it is the user info's own.
        if (l.depth <= depth && (l.c == '/' || l.c == '?' || l.c == '<' || l.c == '>' ||
                                 isQuote(l.c) || isBlank(l.c) || isLineEnd(l.c)))
            break;
        if (l.c == '@' && l.depth <= depth)
            lastAt = i;
        i = l.end;
    }
    return lastAt;
}

int Masker::onScheme(int nameStart, int nameEnd, int colonAt)
{
    const Logical colon = at(colonAt);
    const Logical slash1 = at(colon.end);
    const Logical slash2 = at(slash1.end);
    const int authority = slash2.end;
    if (nameEnd - nameStart == 7 &&
        decoded(nameStart, nameEnd).compare(QLatin1String("otpauth"), Qt::CaseInsensitive) == 0) {
        // The whole link is the one-time-password secret.
        int i = authority;
        while (i < m_n) {
            const Logical l = at(i);
            if (isBlank(l.c) || isLineEnd(l.c) || (isQuote(l.c) && l.depth <= colon.depth) ||
                ((l.c == '&' || l.c == ';' || l.c == '#') && l.depth < colon.depth))
                break;
            i = l.end;
        }
        maskValue(authority, i);
        return i;
    }
    // User info, "user:password@" or a bare "TOKEN@", is masked whole.
    const int lastAt = lastAtOfAuthority(authority, colon.depth);
    if (lastAt > authority)
        maskValue(authority, lastAt);
    return authority;
}

// "--password value": the next word or argument, whatever it looks like.
int Masker::onOptionEnd(int nameEnd)
{
    int i = skipBlanks(nameEnd);
    if (i < m_n && m_s[i] == ';')
        i = skipBlanks(i + 1);
    const Logical first = at(i);
    if (first.c == 0 || isLineEnd(first.c))
        return i;
    const int end = unquotedValueEnd(i, 0, false);
    maskValue(i, end);
    return end;
}

void Masker::maybeMaskJwt(int start, int end)
{
    // Three base64url parts, the first a JSON header: "eyJ...".
    if (end - start < 20 || m_s[start] != 'e' || m_s[start + 1] != 'y' || m_s[start + 2] != 'J')
        return;
    int dots = 0;
    for (int i = start; i < end; ++i) {
        if (m_s[i] == '.') {
            if (i == start || m_s[i - 1] == '.')
                return;
            ++dots;
        }
    }
    if (dots == 2)
        maskValue(start, end);
}

QVector<Span> Masker::run()
{
    int i = 0;
    int nameStart = -1;
    bool nameQuoted = false;
    bool nameAtWordStart = false;
    bool rawName = true;
    while (i < m_n) {
        const Logical l = at(i);
        if (isNameChar(l.c)) {
            if (nameStart < 0) {
                nameStart = i;
                nameQuoted = i == m_lastQuoteEnd;
                nameAtWordStart = i == 0 || nameQuoted || isBlank(m_s[i - 1]) ||
                                  m_s[i - 1] == ';' || m_s[i - 1] == '(' || m_s[i - 1] == '[';
                rawName = true;
            }
            rawName = rawName && l.depth == 0;
            i = l.end;
            continue;
        }
        if (nameStart < 0) {
            if (l.c == '\\' || isQuote(l.c)) {
                i = noteQuote(i);
                continue;
            }
            i = l.end;
            continue;
        }

        const int nameEnd = i;
        const int start = nameStart;
        nameStart = -1;
        if (rawName)
            maybeMaskJwt(start, nameEnd);
        int sepAt = -1;
        bool jsonMember = false;
        if (l.c == '=' || l.c == ':') {
            const Logical next = at(l.end);
            if (l.c == ':' && next.c == '/' && at(next.end).c == '/') {
                i = onScheme(start, nameEnd, i);
                continue;
            }
            sepAt = i;
        } else if (nameQuoted && (l.c == '\\' || isQuote(l.c))) {
            // "name": and \"name\": as in JSON, the same quote on both sides.
            int backslashes = 0;
            ushort quote = 0;
            const int afterQuote = quoteAt(i, &backslashes, &quote);
            if (afterQuote >= 0 && quote == m_lastQuote && backslashes == m_lastQuoteBackslashes) {
                const int afterBlanks = skipBlanks(afterQuote);
                const ushort c = charAt(afterBlanks);
                if (c == ':' || c == '=') {
                    sepAt = afterBlanks;
                    jsonMember = true;
                }
            }
            if (sepAt < 0) {
                i = noteQuote(i);
                continue;
            }
        } else if (isBlank(l.c)) {
            // "name = value", "name : value".
            const int afterBlanks = skipBlanks(i);
            const ushort c = charAt(afterBlanks);
            if ((c == '=' || c == ':') && at(afterBlanks).depth == 0)
                sepAt = afterBlanks;
        }
        if (sepAt >= 0) {
            i = onSeparator(start, nameEnd, jsonMember, sepAt);
            continue;
        }
        if ((isBlank(l.c) || isLineEnd(l.c)) && nameAtWordStart && m_s[start] == '-' &&
            isSecret(start, nameEnd, true)) {
            i = onOptionEnd(nameEnd);
            continue;
        }
        if (l.c == '\\' || isQuote(l.c)) {
            i = noteQuote(i);
            continue;
        }
        i = l.end;
    }
    if (nameStart >= 0 && rawName)
        maybeMaskJwt(nameStart, m_n);
    return m_spans;
}

} // namespace

QString maskCredentials(const QString &text)
{
    const QVector<Span> spans = Masker(text).run();
    if (spans.isEmpty())
        return text;
    QString masked;
    masked.reserve(text.size());
    int copiedUpTo = 0;
    for (const Span &span : spans) {
        masked += text.midRef(copiedUpTo, span.start - copiedUpTo);
        masked += Mask;
        copiedUpTo = span.end;
    }
    masked += text.midRef(copiedUpTo);
    return masked;
}

bool takesSecretValue(const QString &argument)
{
    // An option on its own, without a value: "--password", "-token".
    const QString text = Masker(argument).decoded(0, argument.size());
    int start = 0;
    while (start < text.size() && start < 2 && text.at(start) == QLatin1Char('-'))
        ++start;
    if (start == 0 || start == text.size())
        return false;
    for (int i = start; i < text.size(); ++i) {
        if (!isNameChar(text.at(i).unicode()))
            return false;
    }
    return isSecretName(text.mid(start));
}
