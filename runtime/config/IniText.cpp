/*
 * Splits INI bytes at line feeds and turns each line that is neither blank nor a comment into one
 * IniLine, in file order. Lines are cut as bytes and decoded one at a time, so bad UTF-8 marks
 * only its own line Invalid. No section is carried from line to line: a caller has to follow the
 * Section lines itself.
 */
#include "IniText.h"

#include <QTextCodec>

namespace {

IniLine readLine(const QByteArray &bytes, int number, QTextCodec *utf8)
{
    IniLine line;
    line.number = number;

    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state).trimmed();
    line.text = text;
    if (state.invalidChars > 0) {
        line.problem = QStringLiteral("not valid UTF-8");
        return line;
    }
    if (text.startsWith(QLatin1Char('['))) {
        // "[]" has two characters and is refused here; "[Info]" has six, so mid(1, 4) yields
        // "Info".
        if (!text.endsWith(QLatin1Char(']')) || text.size() < 3) {
            line.problem = QStringLiteral("not a complete section header");
            return line;
        }
        line.kind = IniLine::Section;
        line.section = text.mid(1, text.size() - 2).trimmed();
        return line;
    }
    // Only the first "=" separates: "a=b=c" gives the key "a" and the value "b=c".
    const int equals = text.indexOf(QLatin1Char('='));
    if (equals < 0) {
        line.problem = QStringLiteral("not a \"name=value\" line");
        return line;
    }
    line.key = text.left(equals).trimmed();
    if (line.key.isEmpty()) {
        line.problem = QStringLiteral("no key before \"=\"");
        return line;
    }
    line.kind = IniLine::Entry;
    line.value = text.mid(equals + 1).trimmed();
    return line;
}

bool isBlankOrComment(const QByteArray &trimmed)
{
    return trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#');
}

} // namespace

QList<IniLine> splitIniText(const QByteArray &text)
{
    static const QByteArray byteOrderMark("\xEF\xBB\xBF");
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");

    QList<IniLine> lines;
    const int start = text.startsWith(byteOrderMark) ? byteOrderMark.size() : 0;
    int number = 0;
    for (int from = start; from < text.size();) {
        int end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        // Counted before blank and comment lines are skipped, so the number matches the file.
        ++number;
        const QByteArray raw = text.mid(from, end - from);
        from = end + 1;
        if (isBlankOrComment(raw.trimmed()))
            continue;
        lines.append(readLine(raw, number, utf8));
    }
    return lines;
}

QString unquotedIniValue(const QString &value)
{
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}
